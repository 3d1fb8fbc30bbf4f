-- What every hosted project's database provides before the project's own migrations run:
-- the API roles, the auth schema (users, identities, sessions and the claim helpers used by
-- row-level policies), the extensions schema, the storage schema and the realtime
-- publication. localbase applies this file at every start, so every statement is idempotent.
--
-- It runs as supabase_admin, the cluster's superuser (as on a hosted project, where only the
-- platform holds it). The project's migrations then run as postgres, which on a hosted
-- project is no superuser: what it may do is granted at the end of this file.

-- Roles --------------------------------------------------------------------------------
do $$
begin
  if not exists (select 1 from pg_roles where rolname = 'anon') then
    create role anon nologin noinherit;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'authenticated') then
    create role authenticated nologin noinherit;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'service_role') then
    create role service_role nologin noinherit bypassrls;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'authenticator') then
    create role authenticator login noinherit;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'supabase_auth_admin') then
    create role supabase_auth_admin nologin noinherit;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'supabase_storage_admin') then
    create role supabase_storage_admin nologin noinherit;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'postgres') then
    create role postgres login;
  end if;
end
$$;

-- The hosted migration role: a login without superuser (the platform demotes it), keeping
-- the attributes a hosted project leaves it. A data folder made when postgres was still
-- the superuser is demoted here as well. (A hosted project also keeps it from granting
-- itself the platform's roles, which CREATEROLE alone would allow here: the schema never
-- tries.)
alter role postgres nosuperuser createdb createrole login replication bypassrls inherit;

grant anon, authenticated, service_role to authenticator;
alter role anon set statement_timeout = '3s';
alter role authenticated set statement_timeout = '8s';

-- New tables in public are not granted to the API roles automatically (hosted projects
-- stopped doing so in 2026): migrations grant what each role may do.
grant usage on schema public to anon, authenticated, service_role;

-- Extensions ----------------------------------------------------------------------------
create schema if not exists extensions;
create extension if not exists pgcrypto with schema extensions;
create extension if not exists "uuid-ossp" with schema extensions;
grant usage on schema extensions to anon, authenticated, service_role;

-- Auth ----------------------------------------------------------------------------------
create schema if not exists auth authorization supabase_auth_admin;
grant usage on schema auth to anon, authenticated, service_role;

create table if not exists auth.users (
  instance_id uuid,
  id uuid primary key,
  aud varchar(255),
  role varchar(255),
  email varchar(255),
  encrypted_password varchar(255),
  email_confirmed_at timestamptz,
  invited_at timestamptz,
  confirmation_token varchar(255),
  confirmation_sent_at timestamptz,
  recovery_token varchar(255),
  recovery_sent_at timestamptz,
  email_change_token_new varchar(255),
  email_change varchar(255),
  email_change_sent_at timestamptz,
  last_sign_in_at timestamptz,
  raw_app_meta_data jsonb,
  raw_user_meta_data jsonb,
  is_super_admin boolean,
  created_at timestamptz,
  updated_at timestamptz,
  phone text unique default null,
  phone_confirmed_at timestamptz,
  phone_change text default '',
  phone_change_token varchar(255) default '',
  phone_change_sent_at timestamptz,
  confirmed_at timestamptz generated always as (least(email_confirmed_at, phone_confirmed_at)) stored,
  email_change_token_current varchar(255) default '',
  email_change_confirm_status smallint default 0,
  banned_until timestamptz,
  reauthentication_token varchar(255) default '',
  reauthentication_sent_at timestamptz,
  is_sso_user boolean not null default false,
  deleted_at timestamptz,
  is_anonymous boolean not null default false
);
create unique index if not exists users_email_partial_key on auth.users (email) where (is_sso_user = false);
create index if not exists users_instance_id_email_idx on auth.users (instance_id, lower(email));
alter table auth.users owner to supabase_auth_admin;

create table if not exists auth.identities (
  provider_id text not null,
  user_id uuid not null references auth.users (id) on delete cascade,
  identity_data jsonb not null,
  provider text not null,
  last_sign_in_at timestamptz,
  created_at timestamptz,
  updated_at timestamptz,
  email text generated always as (lower(identity_data ->> 'email')) stored,
  id uuid primary key default gen_random_uuid(),
  constraint identities_provider_id_provider_unique unique (provider_id, provider)
);
create index if not exists identities_user_id_idx on auth.identities (user_id);
alter table auth.identities owner to supabase_auth_admin;

create table if not exists auth.sessions (
  id uuid primary key,
  user_id uuid not null references auth.users (id) on delete cascade,
  created_at timestamptz,
  updated_at timestamptz,
  aal text,
  not_after timestamptz,
  refreshed_at timestamp,
  user_agent text,
  ip inet
);
create index if not exists sessions_user_id_idx on auth.sessions (user_id);
alter table auth.sessions owner to supabase_auth_admin;

create table if not exists auth.refresh_tokens (
  instance_id uuid,
  id bigserial primary key,
  token varchar(255) unique,
  user_id varchar(255),
  revoked boolean,
  created_at timestamptz,
  updated_at timestamptz,
  parent varchar(255),
  session_id uuid references auth.sessions (id) on delete cascade
);
create index if not exists refresh_tokens_session_id_idx on auth.refresh_tokens (session_id);
alter table auth.refresh_tokens owner to supabase_auth_admin;

-- PKCE: an authorization code waiting to be exchanged for a session.
create table if not exists auth.flow_state (
  id uuid primary key,
  user_id uuid references auth.users (id) on delete cascade,
  auth_code text not null,
  code_challenge_method text not null,
  code_challenge text not null,
  provider_type text not null,
  provider_access_token text,
  provider_refresh_token text,
  created_at timestamptz,
  updated_at timestamptz,
  authentication_method text not null,
  auth_code_issued_at timestamptz
);
create index if not exists flow_state_auth_code_idx on auth.flow_state (auth_code);
alter table auth.flow_state owner to supabase_auth_admin;

-- The claims of the request's JWT, as set by the server for every request.
-- Both the current setting and the legacy per-claim settings are read.
create or replace function auth.jwt() returns jsonb
language sql stable as $$
  select coalesce(
    nullif(current_setting('request.jwt.claim', true), ''),
    nullif(current_setting('request.jwt.claims', true), '')
  )::jsonb
$$;

create or replace function auth.uid() returns uuid
language sql stable as $$
  select coalesce(
    nullif(current_setting('request.jwt.claim.sub', true), ''),
    (nullif(current_setting('request.jwt.claims', true), '')::jsonb ->> 'sub')
  )::uuid
$$;

create or replace function auth.role() returns text
language sql stable as $$
  select coalesce(
    nullif(current_setting('request.jwt.claim.role', true), ''),
    (nullif(current_setting('request.jwt.claims', true), '')::jsonb ->> 'role')
  )::text
$$;

create or replace function auth.email() returns text
language sql stable as $$
  select coalesce(
    nullif(current_setting('request.jwt.claim.email', true), ''),
    (nullif(current_setting('request.jwt.claims', true), '')::jsonb ->> 'email')
  )::text
$$;

alter function auth.jwt() owner to supabase_auth_admin;
alter function auth.uid() owner to supabase_auth_admin;
alter function auth.role() owner to supabase_auth_admin;
alter function auth.email() owner to supabase_auth_admin;
grant execute on function auth.jwt(), auth.uid(), auth.role(), auth.email()
  to anon, authenticated, service_role;

-- Storage -------------------------------------------------------------------------------
create schema if not exists storage authorization supabase_storage_admin;
grant usage on schema storage to anon, authenticated, service_role;

create table if not exists storage.buckets (
  id text primary key,
  name text not null,
  owner uuid,
  owner_id text,
  created_at timestamptz default now(),
  updated_at timestamptz default now(),
  public boolean default false,
  file_size_limit bigint,
  allowed_mime_types text[]
);
create unique index if not exists bname on storage.buckets (name);

create table if not exists storage.objects (
  id uuid primary key default gen_random_uuid(),
  bucket_id text references storage.buckets (id),
  name text,
  owner uuid,
  owner_id text,
  created_at timestamptz default now(),
  updated_at timestamptz default now(),
  last_accessed_at timestamptz default now(),
  metadata jsonb,
  user_metadata jsonb,
  version text,
  path_tokens text[] generated always as (string_to_array(name, '/')) stored
);
create unique index if not exists bucketid_objname on storage.objects (bucket_id, name);
create index if not exists name_prefix_search on storage.objects (name text_pattern_ops);

alter table storage.buckets enable row level security;
alter table storage.objects enable row level security;
alter table storage.buckets owner to supabase_storage_admin;
alter table storage.objects owner to supabase_storage_admin;
grant all on storage.buckets, storage.objects to anon, authenticated, service_role;

-- Path helpers used by storage policies, e.g. (storage.foldername(name))[1] = auth.uid()::text
create or replace function storage.foldername(name text) returns text[]
language sql immutable as $$
  select (string_to_array(name, '/'))[1:array_length(string_to_array(name, '/'), 1) - 1]
$$;

create or replace function storage.filename(name text) returns text
language sql immutable as $$
  select (string_to_array(name, '/'))[array_length(string_to_array(name, '/'), 1)]
$$;

create or replace function storage.extension(name text) returns text
language sql immutable as $$
  select reverse(split_part(reverse(storage.filename(name)), '.', 1))
$$;

grant execute on function storage.foldername(text), storage.filename(text), storage.extension(text)
  to anon, authenticated, service_role;

-- Realtime ------------------------------------------------------------------------------
do $$
begin
  if not exists (select 1 from pg_publication where pubname = 'supabase_realtime') then
    create publication supabase_realtime;
  end if;
end
$$;

-- What the hosted postgres role is granted ---------------------------------------------
-- Public and the database: it creates the project's tables, functions and schemas.
do $$ begin execute format('grant all on database %I to postgres', current_database()); end $$;
grant all on schema public to postgres;
-- It may act as the API roles (e.g. to try a policy with "set role authenticated").
grant anon, authenticated, service_role to postgres;
-- Extensions: usage, and the extensions' functions (crypt, gen_salt, ...) as everybody.
grant usage on schema extensions to postgres with grant option;
grant all on all tables in schema extensions to postgres with grant option;
grant all on all sequences in schema extensions to postgres with grant option;
grant all on all routines in schema extensions to postgres with grant option;
-- Auth: not a member of supabase_auth_admin (revoked on hosted projects in 2024/2025) and no
-- create right in the schema; it keeps usage and every table privilege on the auth service's
-- tables (reading, writing, triggers) and may call the claim helpers.
do $$
begin
  if pg_has_role('postgres', 'supabase_auth_admin', 'member') then
    revoke supabase_auth_admin from postgres;
  end if;
  if pg_has_role('postgres', 'supabase_storage_admin', 'member') then
    revoke supabase_storage_admin from postgres;
  end if;
end
$$;
revoke create on schema auth from postgres;
grant usage on schema auth to postgres;
grant all on all tables in schema auth to postgres;
grant all on all sequences in schema auth to postgres;
grant all on all routines in schema auth to postgres;
-- Storage: not a member of supabase_storage_admin and no create right either; usage with
-- grant option and every privilege on buckets and objects, with grant option.
revoke create on schema storage from postgres;
grant usage on schema storage to postgres with grant option;
grant all on storage.buckets, storage.objects to postgres with grant option;
grant all on all routines in schema storage to postgres;
-- Realtime: the publication is the project's own ("alter publication supabase_realtime add
-- table ..." in migrations).
alter publication supabase_realtime owner to postgres;

-- Policies on the services' tables: a hosted project lets postgres create, alter and drop
-- row-level policies on auth.users, auth.identities, auth.sessions, auth.refresh_tokens,
-- storage.buckets and storage.objects although it does not own them (the platform's
-- policy_grants setting). Plain PostgreSQL asks for ownership, so localbase gives the
-- session of postgres the owners' rights for the one policy statement and takes them back
-- at its end, where a policy on any other table is refused as on a hosted project.
create schema if not exists localbase;

create or replace function localbase.policy_grant_start() returns event_trigger
language plpgsql security definer set search_path = '' as $$
begin
  if session_user = 'postgres' then
    grant supabase_auth_admin, supabase_storage_admin to postgres;
  end if;
end
$$;

create or replace function localbase.policy_grant_end() returns event_trigger
language plpgsql security definer set search_path = '' as $$
declare
  cmd record;
begin
  if session_user <> 'postgres' then
    return;
  end if;
  revoke supabase_auth_admin, supabase_storage_admin from postgres;
  for cmd in select * from pg_event_trigger_ddl_commands() loop
    if not exists (
      select 1 from pg_catalog.pg_policy p
        join pg_catalog.pg_class c on c.oid = p.polrelid
       where p.oid = cmd.objid
         and (c.relnamespace::regnamespace::text not in ('auth', 'storage')
              or p.polrelid in ('auth.users'::regclass, 'auth.identities'::regclass, 'auth.sessions'::regclass,
                                'auth.refresh_tokens'::regclass, 'storage.buckets'::regclass,
                                'storage.objects'::regclass))
    ) then
      raise exception 'must be owner of table % (policies are granted on the auth and storage tables only)',
        cmd.object_identity using errcode = '42501';
    end if;
  end loop;
end
$$;

revoke all on function localbase.policy_grant_start(), localbase.policy_grant_end() from public;

do $$
begin
  if not exists (select 1 from pg_event_trigger where evtname = 'localbase_policy_grant_start') then
    create event trigger localbase_policy_grant_start on ddl_command_start
      when tag in ('CREATE POLICY', 'ALTER POLICY', 'DROP POLICY')
      execute function localbase.policy_grant_start();
  end if;
  if not exists (select 1 from pg_event_trigger where evtname = 'localbase_policy_grant_end') then
    create event trigger localbase_policy_grant_end on ddl_command_end
      when tag in ('CREATE POLICY', 'ALTER POLICY', 'DROP POLICY')
      execute function localbase.policy_grant_end();
  end if;
end
$$;

-- localbase's own bookkeeping ------------------------------------------------------------
create schema if not exists localbase;
create table if not exists localbase.migrations (
  folder text not null,
  file text not null,
  applied_at timestamptz not null default now(),
  primary key (folder, file)
);
-- The migrations are applied and recorded in one transaction of the postgres session.
grant usage on schema localbase to postgres;
grant select, insert on localbase.migrations to postgres;
