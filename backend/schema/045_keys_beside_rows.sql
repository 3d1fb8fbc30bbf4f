-- A write key costs little beside the row it guards.
--
-- The row triggers of keyed tables set a row's key aside before the row is written and record
-- it once the row is stored (030_write_key_owners). Since 039 the keys set aside were rows of a
-- temporary table of the connection, emptied at every commit: that truncates the table's files
-- and rebuilds its index at the commit of every transaction that touched it, so every money
-- write paid for it (on a disk that discards freed blocks, milliseconds a commit, more than
-- the rest of the write), and the statements reading the table were planned again after each
-- commit. Each keyed row also ran a trigger of its own once it was stored, which took its key
-- back, ran the caller's access check (three queries), looked the key up a second time and
-- recorded it: 10,000 keyed enquiries in one request took seven times as long as without keys.
--
-- Here, with the same rules:
--
-- 1. The keys set aside are rows of private.write_keys_set_aside, one table for all
--    connections, never written to the log and never emptied at commit (a crash loses nothing
--    it needs: no key stays there past its statement). A row there names its transaction, the
--    trigger depth of its statement (a statement run by a trigger of another keeps its keys
--    apart), the table, gym and id of the row its key is for, whether that row is to be
--    inserted or updated, and its place in the statement. The transaction's settings count the
--    keys waiting at each depth and in all, so that a statement that set none aside (one run
--    by a trigger of a keyed write, or any write once the keyed one is done) asks nothing.
--
-- 2. Before a keyed row is written, its trigger looks the caller's key up and sets it aside: a
--    key the caller used already refuses the write (23505, write_keys_pkey or write_keys_void)
--    before any other rule looks at it, as before. A row without a key, as nearly every row
--    is, leaves that trigger at once.
--
-- 3. Once the statement has stored its rows, a trigger of the statement takes the keys it set
--    aside and records, all at once and for the caller, those whose rows it stored: the rows it
--    inserted, and those it updated. A key recorded meanwhile (two rows of the statement
--    carrying one key) refuses the statement as before. A row the statement left alone (an
--    insert that ignores duplicates) records nothing, and its key is dropped there: no key
--    outlives the statement that carried it (before, it stayed until the transaction ended,
--    and a later write of that row in the same transaction recorded it). Of two rows of one
--    insert for one id, the one stored keeps its own key (before, the second's was recorded).
--
--    An upsert that meets a stored row updates it: the row's trigger before the update moves
--    the key its insert set aside over to the update (a key the update names itself takes its
--    place), so inserted and updated rows each take their own keys, whichever of the two is
--    told first.
--
-- 4. A key is recorded only in a gym its writer may read. A writer bound by the tables' row
--    policies (every account of the application) could not have written the row otherwise:
--    every write policy of a keyed table asks at least that. Only a writer that passes the
--    policies by (the schema's own functions) has its access checked, once per gym and
--    statement instead of once per row.
--
-- The functions' steps are assignments where they can be (a PERFORM runs a whole query), and
-- few: every money write is a transaction of its own, in which each step is set up anew.

-- 1. ---------------------------------------------------------------------------------------

create unlogged table private.write_keys_set_aside (
    "xact"    xid8 not null,
    "depth"   int not null,
    "table"   text not null,
    "gymId"   text not null,
    "rowId"   text not null,
    "event"   text not null,
    "policed" boolean not null,
    "key"     text not null,
    "ord"     int not null
);
-- Not unique: of two rows of one insert for one id the first keeps its key (ord tells which).
create index write_keys_set_aside_row on private.write_keys_set_aside ("xact", "depth", "table", "gymId", "rowId");
revoke all on private.write_keys_set_aside from public, anon, authenticated;
-- No policy: only its owner (the trigger functions below) reaches it.
alter table private.write_keys_set_aside enable row level security;

-- 2. ---------------------------------------------------------------------------------------

-- Looks the caller's key up and sets it aside for its row, or refuses it. Called without a key
-- for a row an upsert updates after its insert set the row's key aside: the key goes with the
-- update.
--
-- The look-ups go through the tables' keys whatever the tables held when they were planned:
-- planned while there were few keys (a new project, or before the statistics caught up with
-- a large import), a look-up would read every key for every row.
create function private.set_key_aside(tbl text, op text, gym text, row_id text, k text, policed boolean)
returns boolean
language plpgsql security definer set search_path = '' set enable_seqscan = off
as $$
declare
    at_depth text := 'karvello.keys_aside_' || pg_catalog.pg_trigger_depth();
    waiting int;
    writer uuid;
    ignored text;
begin
    -- The row trigger calls it with the writer's rights; nothing else may set keys aside.
    if pg_catalog.pg_trigger_depth() = 0 then
        raise exception 'Keys are set aside by the row triggers of keyed tables only' using errcode = '42501';
    end if;
    if k is null then
        -- Only a statement that set keys aside at this depth can be an upsert whose insert did.
        if coalesce(pg_catalog.current_setting(at_depth, true), '') <> '' then
            update private.write_keys_set_aside s set "event" = 'UPDATE'
             where s."xact" = pg_catalog.pg_current_xact_id() and s."depth" = pg_catalog.pg_trigger_depth()
               and s."table" = tbl and s."gymId" = gym and s."rowId" = row_id;
        end if;
        return false;
    end if;
    writer := private.key_writer();
    if exists (select 1 from public.write_keys w
                where w."gymId" = gym and w."writerUid" = writer and w."key" = k and w."table" = tbl) then
        perform private.refuse_known_key(gym, k, tbl);
    end if;
    waiting := coalesce(nullif(pg_catalog.current_setting(at_depth, true), ''), '0')::int + 1;
    insert into private.write_keys_set_aside
           ("xact", "depth", "table", "gymId", "rowId", "event", "policed", "key", "ord")
    values (pg_catalog.pg_current_xact_id(), pg_catalog.pg_trigger_depth(), tbl, gym, row_id, op, policed, k,
            waiting);
    -- How many keys wait at this depth, and in all.
    ignored := pg_catalog.set_config(at_depth, waiting::text, true)
               || pg_catalog.set_config('karvello.pending_write_keys',
                                        (coalesce(nullif(pg_catalog.current_setting('karvello.pending_write_keys', true),
                                                         ''), '0')::int + 1)::text, true);
    return true;
end
$$;

-- The row trigger of keyed tables, run before their other row triggers (they run in name
-- order). It runs with the writer's rights and settings and names nothing a search path could
-- stand in for, so that a row without a key leaves at once, without the cost of a function
-- that sets its own. The table's name is passed on in the database's collation: in its own
-- ("C") the look-ups could not use the keys' index.
create or replace function private.keyed_write() returns trigger
language plpgsql
as $$
declare
    ignored boolean;
begin
    if new."writeKey" is null
       and (tg_op operator(pg_catalog.=) 'INSERT' or not private.keys_pending()) then
        return new;
    end if;
    if tg_nargs operator(pg_catalog.=) 0 then
        ignored := private.set_key_aside(tg_table_name::pg_catalog.text collate pg_catalog."default", tg_op,
                                         new."gymId", new."id", new."writeKey",
                                         pg_catalog.row_security_active(tg_relid));
    else
        ignored := private.set_key_aside(tg_table_name::pg_catalog.text collate pg_catalog."default", tg_op,
                                         pg_catalog.to_jsonb(new) operator(pg_catalog.->>) tg_argv[0],
                                         pg_catalog.to_jsonb(new) operator(pg_catalog.->>) tg_argv[1],
                                         new."writeKey", pg_catalog.row_security_active(tg_relid));
    end if;
    new."writeKey" := null;
    return new;
end
$$;

-- 3. ---------------------------------------------------------------------------------------

-- The keys set aside are read through the table's key, never by reading all of it (it holds
-- what other statements removed until it is vacuumed), and a statement's inserted rows are
-- joined with them by hashing both, whatever either was planned to hold: a plan made while the
-- table was empty, or for a statement of one row, would otherwise read all of it, or go
-- through one side once for every row of the other.
create function private.keyed_rows_stored() returns trigger
language plpgsql security definer set search_path = '' set enable_seqscan = off set enable_nestloop = off
as $$
declare
    tbl text := tg_table_name;
    at_depth text := 'karvello.keys_aside_' || pg_catalog.pg_trigger_depth();
    waiting int := coalesce(nullif(pg_catalog.current_setting(at_depth, true), ''), '0')::int;
    taken_count int;
    left_total int;
    gyms text[];
    ids text[];
    keys text[];
    polices boolean[];
    policed boolean;
    writer uuid;
    refused_gym text;
    refused_key text;
    gym text;
    ignored text;
begin
    if waiting = 0 then
        -- Nothing set aside at this depth (a statement run by a trigger of a keyed write).
        return null;
    end if;
    -- Nothing the statement set aside outlives it: the keys of the rows it stored are taken,
    -- those of rows it left alone dropped. A row whose update was told to its triggers is
    -- stored (or the statement fails); an insert may leave a row alone (one that ignores
    -- duplicates), so only the rows it inserted take their keys.
    if tg_op = 'UPDATE' then
        with taken as (
            delete from private.write_keys_set_aside s
             where s."xact" = pg_catalog.pg_current_xact_id() and s."depth" = pg_catalog.pg_trigger_depth()
               and s."table" = tbl and s."event" = 'UPDATE'
            returning s."gymId", s."rowId", s."key", s."policed", s."ord"
        )
        select (select count(*) from taken), array_agg(t."gymId"), array_agg(t."rowId"), array_agg(t."key"),
               array_agg(t."policed"), bool_and(t."policed")
          into taken_count, gyms, ids, keys, polices, policed
          from (select distinct on (t."gymId", t."rowId") t.* from taken t
                 order by t."gymId", t."rowId", t."ord" desc) t;
    elsif tg_nargs = 0 then
        with taken as (
            delete from private.write_keys_set_aside s
             where s."xact" = pg_catalog.pg_current_xact_id() and s."depth" = pg_catalog.pg_trigger_depth()
               and s."table" = tbl and s."event" = 'INSERT'
            returning s."gymId", s."rowId", s."key", s."policed", s."ord"
        )
        select (select count(*) from taken), array_agg(t."gymId"), array_agg(t."rowId"), array_agg(t."key"),
               array_agg(t."policed"), bool_and(t."policed")
          into taken_count, gyms, ids, keys, polices, policed
          from (select distinct on (t."gymId", t."rowId") t.*
                  from taken t join stored n on n."gymId" = t."gymId" and n."id" = t."rowId"
                 order by t."gymId", t."rowId", t."ord") t;
    else
        with taken as (
            delete from private.write_keys_set_aside s
             where s."xact" = pg_catalog.pg_current_xact_id() and s."depth" = pg_catalog.pg_trigger_depth()
               and s."table" = tbl and s."event" = 'INSERT'
            returning s."gymId", s."rowId", s."key", s."policed", s."ord"
        )
        select (select count(*) from taken), array_agg(t."gymId"), array_agg(t."rowId"), array_agg(t."key"),
               array_agg(t."policed"), bool_and(t."policed")
          into taken_count, gyms, ids, keys, polices, policed
          from (select distinct on (t."gymId", t."rowId") t.*
                  from taken t
                  join stored n on to_jsonb(n) ->> tg_argv[0] = t."gymId" and to_jsonb(n) ->> tg_argv[1] = t."rowId"
                 order by t."gymId", t."rowId", t."ord") t;
    end if;
    left_total := coalesce(nullif(pg_catalog.current_setting('karvello.pending_write_keys', true), ''), '0')::int
                  - taken_count;
    ignored := pg_catalog.set_config(at_depth, case when waiting > taken_count then (waiting - taken_count)::text
                                                    else '' end, true)
               || pg_catalog.set_config('karvello.pending_write_keys',
                                        case when left_total > 0 then left_total::text else '' end, true);
    if keys is null then
        return null;
    end if;

    writer := private.key_writer();
    begin
        insert into public.write_keys ("gymId", "writerUid", "key", "table", "rowId")
        select t.gym, writer, t.k, tbl, t.row_id from unnest(gyms, ids, keys) as t(gym, row_id, k);
    exception when unique_violation then
        -- Two rows of the statement carrying one key, or a key recorded (or given up) meanwhile
        -- by a write of the same account: refused as a key used already.
        select t.gym, t.k into refused_gym, refused_key
          from unnest(gyms, keys) as t(gym, k)
         group by t.gym, t.k
        having count(*) > 1
         limit 1;
        if refused_key is null then
            select t.gym, t.k into refused_gym, refused_key
              from unnest(gyms, keys) as t(gym, k)
              join public.write_keys w
                on w."gymId" = t.gym and w."writerUid" = writer and w."key" = t.k and w."table" = tbl
             limit 1;
            perform private.refuse_known_key(refused_gym, refused_key, tbl);
        end if;
        raise exception 'duplicate key value violates unique constraint "write_keys_pkey"'
            using errcode = '23505', constraint = 'write_keys_pkey',
                  detail = format('Key (%s) already exists.', refused_key);
    end;
    if not policed and auth.uid() is not null then
        -- Rows written past the row policies: their gyms are checked.
        for gym in select distinct t.gym from unnest(gyms, polices) as t(gym, p) where not t.p loop
            if not private.can_read(gym) then
                raise exception 'Not allowed for this gym' using errcode = '42501';
            end if;
        end loop;
    end if;
    return null;
end
$$;

revoke execute on function private.keyed_rows_stored(),
    private.set_key_aside(text, text, text, text, text, boolean) from public;
-- The row trigger runs with the writer's rights.
grant execute on function private.set_key_aside(text, text, text, text, text, boolean) to authenticated, service_role;

-- The row triggers that took keys back one row at a time go; the statements' triggers take them.
drop trigger members_keyed_write_stored on public.members;
drop trigger payments_keyed_write_stored on public.payments;
drop trigger enquiries_keyed_write_stored on public.enquiries;
drop trigger batches_keyed_write_stored on public.batches;
drop trigger categories_keyed_write_stored on public.categories;
drop trigger settings_keyed_write_stored on public.settings;
drop trigger staff_keyed_write_stored on public.staff;
drop trigger quembra_devices_keyed_write_stored on public.quembra_devices;
drop trigger gym_members_keyed_write_stored on public.gym_members;
drop function private.keyed_write_stored();

do $triggers$
declare
    t record;
begin
    for t in select * from (values ('members', ''), ('payments', ''), ('enquiries', ''), ('batches', ''),
                                   ('categories', ''), ('settings', ''), ('staff', ''),
                                   ('quembra_devices', '''gymId'', ''device_id'''),
                                   ('gym_members', '''gym_id'', ''member_id''')) as v(tbl, args) loop
        execute format('create trigger %1$I after insert on public.%2$I referencing new table as stored '
                       'for each statement when (private.keys_pending()) '
                       'execute function private.keyed_rows_stored(%3$s)',
                       t.tbl || '_keyed_inserts_stored', t.tbl, t.args);
        execute format('create trigger %1$I after update on public.%2$I '
                       'for each statement when (private.keys_pending()) '
                       'execute function private.keyed_rows_stored(%3$s)',
                       t.tbl || '_keyed_updates_stored', t.tbl, t.args);
    end loop;
end
$triggers$;
