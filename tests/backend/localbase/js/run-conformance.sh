#!/usr/bin/env bash
# Installs @supabase/supabase-js into a folder of the build tree (once) and runs the
# conformance script against the fixture's localbase.
#   run-conformance.sh SOURCE_DIR INSTALL_DIR
# Exit code 77 (skipped) only when the npm registry cannot be reached.
set -uo pipefail
src=$1 dir=$2
mkdir -p "$dir"
if [[ ! -d "$dir/node_modules/@supabase/supabase-js" || ! -d "$dir/node_modules/ws" ]]; then
  [[ -f "$dir/package.json" ]] || echo '{"name":"localbase-conformance","private":true}' >"$dir/package.json"
  if ! npm install --prefix "$dir" --no-audit --no-fund --loglevel=error @supabase/supabase-js@2 ws >"$dir/npm.log" 2>&1; then
    if ! npm ping >/dev/null 2>&1; then
      echo "SKIP: the npm registry cannot be reached, so @supabase/supabase-js cannot be installed."
      exit 77
    fi
    echo "npm install failed although the registry answers:" >&2
    cat "$dir/npm.log" >&2
    exit 1
  fi
fi
cp "$src/conformance.js" "$dir/conformance.js"
exec node "$dir/conformance.js"
