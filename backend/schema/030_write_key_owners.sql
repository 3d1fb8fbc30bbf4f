-- A write key is its writer's.
--
-- 1. A key belongs to the account that sent it: the same key sent by two accounts names two
--    writes, so nobody can record another account's key first and have that account's write
--    refused as "stored already". An account reads only its own keys, and a repeated write
--    is answered "stored already" only when its own account stored that key.
--
-- 2. A key is recorded only when its row is stored: a row that an insert leaves alone (an
--    insert that ignores duplicates over a stored id) records nothing. An upsert that merges
--    into the stored row records it as the update it is.
--
-- 3. settle_write_key answers whether a key of the caller was stored, and when it was not,
--    voids it in the same step: a write with that key that arrives later (it was still on its
--    way when the desk asked) is refused, so "not stored" stays true. A desk that sends the
--    write again after that does so with a new key.
--
-- Keys stored before this migration were nobody's in particular; they are kept under the nil
-- account, which no caller is.

alter table public.write_keys add column "writerUid" uuid not null
    default '00000000-0000-0000-0000-000000000000';
alter table public.write_keys alter column "writerUid" drop default;
alter table public.write_keys add column "void" boolean not null default false;
alter table public.write_keys drop constraint write_keys_pkey;
alter table public.write_keys add constraint write_keys_pkey primary key ("gymId", "writerUid", "key", "table");

drop policy write_keys_select on public.write_keys;
create policy write_keys_select on public.write_keys for select to authenticated
    using ("writerUid" = auth.uid());

-- The account a key is recorded for: the caller, or the nil account for the backend's own
-- writes (no signed-in caller).
create function private.key_writer() returns uuid
language sql stable set search_path = ''
as $$
    select coalesce(auth.uid(), '00000000-0000-0000-0000-000000000000'::uuid)
$$;

-- Refuses a key the caller has used already for that table of the gym: 23505 on
-- write_keys_pkey when it is stored ("stored already"), on write_keys_void when the caller
-- gave it up (the write is not stored and will not be).
create function private.refuse_known_key(gym text, write_key text, tbl text) returns void
language plpgsql stable security definer set search_path = ''
as $$
declare
    given_up boolean;
begin
    select w."void" into given_up from public.write_keys w
     where w."gymId" = gym and w."writerUid" = private.key_writer() and w."key" = write_key
       and w."table" = tbl;
    if not found then
        return;
    end if;
    if given_up then
        raise exception 'This write was given up before it arrived (write_keys_void)'
            using errcode = '23505', constraint = 'write_keys_void';
    end if;
    raise exception 'duplicate key value violates unique constraint "write_keys_pkey"'
        using errcode = '23505', constraint = 'write_keys_pkey',
              detail = format('Key (%s) already exists.', write_key);
end
$$;

-- Records the caller's key for a row; a key used already fails as refuse_known_key says, and
-- so does one recorded by a write of the same account at the same moment.
create or replace function private.record_write_key(gym text, write_key text, tbl text, row_id text) returns void
language plpgsql security definer set search_path = ''
as $$
begin
    if not private.can_read(gym) and auth.uid() is not null then
        raise exception 'Not allowed for this gym' using errcode = '42501';
    end if;
    perform private.refuse_known_key(gym, write_key, tbl);
    insert into public.write_keys ("gymId", "writerUid", "key", "table", "rowId")
    values (gym, private.key_writer(), write_key, tbl, row_id);
end
$$;

-- The row the caller's key wrote in that table, or null when the caller has not stored it;
-- a key the caller gave up fails (write_keys_void).
create or replace function private.keyed_row(gym text, write_key text, tbl text) returns text
language plpgsql stable security definer set search_path = ''
as $$
declare
    w public.write_keys;
begin
    select * into w from public.write_keys k
     where k."gymId" = gym and k."writerUid" = private.key_writer() and k."key" = write_key
       and k."table" = tbl;
    if not found then
        return null;
    end if;
    if w."void" then
        raise exception 'This write was given up before it arrived (write_keys_void)'
            using errcode = '23505', constraint = 'write_keys_void';
    end if;
    return w."rowId";
end
$$;

-- The row triggers of keyed tables (a "writeKey" column, the gym in "gymId", the row's id in
-- "id"; other column names as trigger arguments: gym column, id column). The key never stays
-- on the row. Before the row is written, a key the caller used already refuses the write, and
-- the key is set aside for its row (for the rest of the transaction); once the row is stored,
-- the key is recorded. A row the statement leaves alone (an insert that ignores duplicates, an
-- update that finds nothing) records nothing.
create or replace function private.keyed_write() returns trigger
language plpgsql security definer set search_path = ''
as $$
declare
    k text := new."writeKey";
    fields jsonb;
    pending jsonb;
begin
    if k is null then
        return new;
    end if;
    fields := to_jsonb(new);
    perform private.refuse_known_key(fields ->> coalesce(tg_argv[0], 'gymId'), k, tg_table_name);
    pending := coalesce(nullif(current_setting('karvello.pending_write_keys', true), ''), '{}')::jsonb;
    perform set_config('karvello.pending_write_keys',
                       (pending || jsonb_build_object(
                           jsonb_build_array(tg_table_name, fields ->> coalesce(tg_argv[0], 'gymId'),
                                             fields ->> coalesce(tg_argv[1], 'id'))::text, k))::text,
                       true);
    new."writeKey" := null;
    return new;
end
$$;

create function private.keyed_write_stored() returns trigger
language plpgsql security definer set search_path = ''
as $$
declare
    fields jsonb := to_jsonb(new);
    gym text := fields ->> coalesce(tg_argv[0], 'gymId');
    row_id text := fields ->> coalesce(tg_argv[1], 'id');
    slot text := jsonb_build_array(tg_table_name, gym, row_id)::text;
    pending jsonb := coalesce(nullif(current_setting('karvello.pending_write_keys', true), ''), '{}')::jsonb;
    k text := pending ->> slot;
begin
    if k is null then
        return null;
    end if;
    pending := pending - slot;
    perform set_config('karvello.pending_write_keys',
                       case when pending = '{}'::jsonb then '' else pending::text end, true);
    perform private.record_write_key(gym, k, tg_table_name, row_id);
    return null;
end
$$;

-- Whether a statement of this transaction set a key aside (cheap enough to ask of every row).
create function private.keys_pending() returns boolean
language sql stable set search_path = ''
as $$
    select coalesce(current_setting('karvello.pending_write_keys', true), '') <> ''
$$;

create trigger members_keyed_write_stored after insert or update on public.members
    for each row when (private.keys_pending()) execute function private.keyed_write_stored();
create trigger payments_keyed_write_stored after insert or update on public.payments
    for each row when (private.keys_pending()) execute function private.keyed_write_stored();

-- Whether the caller's key was stored for that table of the gym: {"stored": true, "rowId": …}
-- when it was; otherwise the key is given up in the same step ({"stored": false}), and a
-- write carrying it that arrives later is refused. A write with the key that is being stored
-- at this moment is waited for and answered as it ends.
create function public.settle_write_key(target_gym_id text, write_key text, target_table text)
returns jsonb
language plpgsql security definer set search_path = ''
as $$
declare
    w public.write_keys;
begin
    if auth.uid() is null or target_gym_id is null or not private.can_read(target_gym_id) then
        raise exception 'Not allowed for this gym' using errcode = '42501';
    end if;
    if write_key is null or length(write_key) not between 1 and 200 or target_table is null then
        raise exception 'A write key and its table are needed' using errcode = '22023';
    end if;
    if not exists (select 1 from pg_catalog.pg_attribute a
                    where a.attrelid = to_regclass('public.' || quote_ident(target_table))
                      and a.attname = 'writeKey' and not a.attisdropped) then
        raise exception 'The table % keeps no write keys', target_table using errcode = '22023';
    end if;
    insert into public.write_keys ("gymId", "writerUid", "key", "table", "rowId", "void")
    values (target_gym_id, auth.uid(), write_key, target_table, null, true)
    on conflict do nothing;
    select * into w from public.write_keys k
     where k."gymId" = target_gym_id and k."writerUid" = auth.uid() and k."key" = write_key
       and k."table" = target_table;
    if not found or w."void" then
        return jsonb_build_object('stored', false);
    end if;
    return jsonb_build_object('stored', true, 'rowId', w."rowId");
end
$$;

revoke execute on function private.key_writer(), private.refuse_known_key(text, text, text),
    private.keys_pending() from public;
grant execute on function private.key_writer(), private.refuse_known_key(text, text, text),
    private.keys_pending() to authenticated, service_role;
revoke execute on function public.settle_write_key(text, text, text) from public, anon;
grant execute on function public.settle_write_key(text, text, text) to authenticated, service_role;
