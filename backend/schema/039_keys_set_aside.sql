-- A keyed write costs what it writes.
--
-- The row triggers of keyed tables set a row's key aside before the row is written and record
-- it once the row is stored (030_write_key_owners). The keys set aside were one JSON object in
-- a setting of the transaction, read whole and written whole by every row: a statement of n
-- keyed rows read and wrote n such objects of up to n keys each, so its time grew with the
-- square of its rows (3,000 enquiries in one request took seconds, 4,000 ran into the
-- statement time-out).
--
-- Here the keys set aside are rows of a temporary table of the connection, one per row written,
-- found through its primary key: setting a key aside and taking it back cost the same however
-- many rows the statement carries. What the keys do is unchanged:
--
-- * A key is set aside for its row (its table, gym and id) until the row is stored; the row's
--   AFTER trigger takes it back and records it. A row the statement leaves alone (an insert
--   that ignores duplicates) records nothing; its key stays set aside until the transaction
--   ends, as it did before.
-- * A second key for the same row within the transaction replaces the first.
-- * Nothing outlives the transaction: the table empties itself at commit, and a rollback (of
--   the transaction or of a savepoint) takes back the rows it set aside, as it takes back the
--   count of pending keys kept in the setting "karvello.pending_write_keys".
-- * That count keeps the AFTER triggers of rows without keys as cheap as before: their
--   condition (private.keys_pending) is false while no key is set aside.
--
-- The table belongs to the schema's owner and is reached only through these trigger functions
-- (security definer): no API role has any right on it. It is made on the connection's first
-- keyed write and lives as long as the connection; a pooler that discards temporary tables
-- between clients only makes the next keyed write make it again.

create or replace function private.keyed_write() returns trigger
language plpgsql security definer set search_path = ''
as $$
declare
    k text := new."writeKey";
    tbl text := tg_table_name;
    fields jsonb;
    gym text;
    row_slot text;
begin
    if k is null then
        return new;
    end if;
    fields := to_jsonb(new);
    gym := fields ->> coalesce(tg_argv[0], 'gymId');
    perform private.refuse_known_key(gym, k, tbl);
    row_slot := jsonb_build_array(tbl, gym, fields ->> coalesce(tg_argv[1], 'id'))::text;
    if pg_catalog.to_regclass('pg_temp.pending_write_keys') is null then
        create temporary table pending_write_keys (
            slot  text primary key,
            "key" text not null
        ) on commit delete rows;
    end if;
    update pg_temp.pending_write_keys p set "key" = k where p.slot = row_slot;
    if not found then
        insert into pg_temp.pending_write_keys (slot, "key") values (row_slot, k);
        perform set_config('karvello.pending_write_keys',
                           (coalesce(nullif(current_setting('karvello.pending_write_keys', true), '')::int, 0)
                            + 1)::text,
                           true);
    end if;
    new."writeKey" := null;
    return new;
end
$$;

create or replace function private.keyed_write_stored() returns trigger
language plpgsql security definer set search_path = ''
as $$
declare
    tbl text := tg_table_name;
    fields jsonb := to_jsonb(new);
    gym text := fields ->> coalesce(tg_argv[0], 'gymId');
    row_id text := fields ->> coalesce(tg_argv[1], 'id');
    k text;
    left_pending int;
begin
    if pg_catalog.to_regclass('pg_temp.pending_write_keys') is null then
        return null;
    end if;
    delete from pg_temp.pending_write_keys p
     where p.slot = jsonb_build_array(tbl, gym, row_id)::text
    returning p."key" into k;
    if k is null then
        return null;
    end if;
    left_pending := coalesce(nullif(current_setting('karvello.pending_write_keys', true), '')::int, 1) - 1;
    perform set_config('karvello.pending_write_keys',
                       case when left_pending > 0 then left_pending::text else '' end, true);
    perform private.record_write_key(gym, k, tbl, row_id);
    return null;
end
$$;
