-- A write key is its writer's: another account of the gym can neither read it nor take it
-- first, an insert that stores nothing records nothing, a key sent again by its own writer is
-- stored once, and a key the writer settled as not stored refuses the write that arrives late.

\set ON_ERROR_STOP on
set client_min_messages = warning;

create temp table ids (name text primary key, uid uuid);
insert into ids values ('owner', schema_test.account('owner@keys.test')),
                       ('reception', schema_test.account('desk@keys.test')),
                       ('trainer', schema_test.account('coach@keys.test'));
grant select on ids to public;

create function pg_temp.uid(who text) returns uuid
language sql stable as $$ select uid from ids where name = who $$;

-- The outcome of one statement run as an account: 'ok', or the error's state and constraint.
create function pg_temp.run_as(who text, statement text) returns text
language plpgsql as $$
declare
    state text;
    name text;
begin
    perform schema_test.act_as(pg_temp.uid(who));
    begin
        execute statement;
    exception when others then
        get stacked diagnostics state = returned_sqlstate, name = constraint_name;
        perform schema_test.as_admin();
        return state || coalesce(' ' || nullif(name, ''), '');
    end;
    perform schema_test.as_admin();
    return 'ok';
end
$$;

create function pg_temp.keys_seen_by(who text) returns bigint
language plpgsql as $$
declare
    n bigint;
begin
    perform schema_test.act_as(pg_temp.uid(who));
    select count(*) into n from public.write_keys;
    perform schema_test.as_admin();
    return n;
end
$$;

create function pg_temp.settle(who text, k text, tbl text) returns jsonb
language plpgsql as $$
declare
    answer jsonb;
begin
    perform schema_test.act_as(pg_temp.uid(who));
    answer := public.settle_write_key('GYM9501', k, tbl);
    perform schema_test.as_admin();
    return answer;
end
$$;

insert into public.gyms ("gymId", "name", "ownerUid") values ('GYM9501', 'Keys Gym', pg_temp.uid('owner')::text);
insert into public.staff ("id", "gymId", "name", "email", "role", "staffType")
values ('s-rec', 'GYM9501', 'Rita', 'desk@keys.test', 'reception', 'admin_like'),
       ('s-tr', 'GYM9501', 'Tom', 'coach@keys.test', 'trainer', 'trainer');
insert into public.members ("gymId", "id", "name", "phone", "plan") values
    ('GYM9501', 'm1', 'Asha', '9500000001', 'Monthly'),
    ('GYM9501', 'm2', 'Bala', '9500000002', 'Monthly');
insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "type", "total", "paid") values
    ('9501000000001', 'GYM9501', 1, 'm1', 'Admission', 1000, 0);

-- 1. The desk's member is stored with key K; only the desk reads K back.
select schema_test.expect_eq(pg_temp.run_as('reception',
    $q$insert into public.members ("gymId", "id", "name", "phone", "writeKey")
       values ('GYM9501', 'm3', 'Chitra', '9500000003', 'key-admission')$q$), 'ok', 'the desk adds a member with its key');
select schema_test.expect_eq(pg_temp.keys_seen_by('reception'), 1::bigint, 'the desk reads its own key');
select schema_test.expect_eq(pg_temp.keys_seen_by('trainer'), 0::bigint, 'the trainer reads no key of the desk');
select schema_test.expect_eq(pg_temp.keys_seen_by('owner'), 0::bigint, 'nor does the owner');
select schema_test.expect_eq((select "writeKey" from public.members where "gymId" = 'GYM9501' and "id" = 'm3'),
                             null::text, 'the key does not stay on the row');

-- 2. The trainer records the desk's key first, on a write of his own: the desk's invoice with
--    that key is still stored, and the trainer's key names only his own write.
select schema_test.expect_eq(pg_temp.run_as('trainer',
    $q$update public.members set "workoutPlan" = '{}', "writeKey" = 'key-payment'
        where "gymId" = 'GYM9501' and "id" = 'm1'$q$), 'ok', 'the trainer writes with the desk''s next key');
select schema_test.expect_eq(pg_temp.run_as('reception',
    $q$update public.payments set "paid" = 300, "writeKey" = 'key-payment' where "id" = '9501000000001'$q$),
    'ok', 'the desk''s payment with that key is stored all the same');
select schema_test.expect_eq((select "paid" from public.payments where "id" = '9501000000001'), 300::numeric,
                             'the payment is on the invoice');
select schema_test.expect_eq(pg_temp.settle('reception', 'key-payment', 'payments'),
                             '{"stored": true, "rowId": "9501000000001"}'::jsonb,
                             'the desk''s look-up finds its own payment');
select schema_test.expect_eq(pg_temp.settle('trainer', 'key-payment', 'payments'), '{"stored": false}'::jsonb,
                             'the trainer is not answered with the desk''s write');
select schema_test.expect_eq(pg_temp.settle('reception', 'key-payment', 'payments'),
                             '{"stored": true, "rowId": "9501000000001"}'::jsonb,
                             'the trainer''s look-up changed nothing of the desk''s key');

-- 3. An insert that stores nothing records nothing.
select schema_test.expect_eq(pg_temp.run_as('reception',
    $q$insert into public.members ("gymId", "id", "name", "writeKey") values ('GYM9501', 'm2', 'Other', 'key-ignored')
       on conflict ("gymId", "id") do nothing$q$), 'ok', 'an insert over a stored id that ignores duplicates');
select schema_test.expect_eq((select count(*) from public.write_keys where "key" = 'key-ignored'), 0::bigint,
                             'recorded no key');
select schema_test.expect_eq(pg_temp.run_as('reception',
    $q$insert into public.members ("gymId", "id", "name", "phone", "writeKey")
       values ('GYM9501', 'm4', 'Deepa', '9500000004', 'key-ignored')$q$),
    'ok', 'so the key still stores the write it was made for');
select schema_test.expect_eq(pg_temp.run_as('reception',
    $q$update public.members set "name" = 'Nobody', "writeKey" = 'key-no-row'
        where "gymId" = 'GYM9501' and "id" = 'no-such-member'$q$), 'ok', 'an update that finds no row');
select schema_test.expect_eq((select count(*) from public.write_keys where "key" = 'key-no-row'), 0::bigint,
                             'recorded no key either');
select schema_test.expect_eq(pg_temp.run_as('reception',
    $q$insert into public.members ("gymId", "id", "name", "writeKey") values ('GYM9501', 'm2', 'Bala B', 'key-merge')
       on conflict ("gymId", "id") do update set "name" = excluded."name", "writeKey" = excluded."writeKey"$q$),
    'ok', 'an upsert that merges into a stored row');
select schema_test.expect_eq(pg_temp.settle('reception', 'key-merge', 'members'),
                             '{"stored": true, "rowId": "m2"}'::jsonb, 'records its key as the update it is');

-- 4. The same write sent again by its writer after its answer was lost is stored once.
select schema_test.expect_eq(pg_temp.run_as('reception',
    $q$update public.payments set "paid" = "paid" + 100, "writeKey" = 'key-payment' where "id" = '9501000000001'$q$),
    '23505 write_keys_pkey', 'the payment sent again is refused as stored already');
select schema_test.expect_eq((select "paid" from public.payments where "id" = '9501000000001'), 300::numeric,
                             'and paid once');

-- 5. A look-up that answers "not stored" makes it so: the write that arrives after it is refused.
select schema_test.expect_eq(pg_temp.settle('reception', 'key-late', 'payments'), '{"stored": false}'::jsonb,
                             'a key not stored is answered not stored');
select schema_test.expect_eq(pg_temp.run_as('reception',
    $q$update public.payments set "paid" = "paid" + 100, "writeKey" = 'key-late' where "id" = '9501000000001'$q$),
    '23505 write_keys_void', 'the write that arrives after the look-up is refused');
select schema_test.expect_eq((select "paid" from public.payments where "id" = '9501000000001'), 300::numeric,
                             'and nothing of it is stored');
select schema_test.expect_eq(pg_temp.run_as('reception',
    $q$select public.add_extra_invoice('GYM9501', '{"id": "9501000000009", "memberId": "m1", "extraSession": "Yoga",
        "total": 300, "paid": 0, "writeKey": "key-late"}'::jsonb, '{}')$q$),
    '23505 write_keys_void', 'a money function refuses a key given up too');
select schema_test.expect_eq(pg_temp.run_as('trainer',
    $q$update public.members set "workoutPlan" = '{"a": 1}', "writeKey" = 'key-late'
        where "gymId" = 'GYM9501' and "id" = 'm1'$q$), 'ok', 'another account''s key of the same text is its own');
select schema_test.expect_eq(pg_temp.settle('reception', 'key-late', 'payments'), '{"stored": false}'::jsonb,
                             'asked again, still not stored');

-- 6. What a caller may ask.
select schema_test.expect_eq(pg_temp.run_as('reception',
    $q$select public.settle_write_key('GYM9501', 'k', 'write_keys')$q$), '22023', 'a table that keeps no keys');
select schema_test.expect_eq(pg_temp.run_as('reception',
    $q$select public.settle_write_key('GYM9501', '', 'payments')$q$), '22023', 'an empty key');
select schema_test.expect_eq(pg_temp.run_as('reception',
    $q$select public.settle_write_key('GYM0001', 'k', 'payments')$q$), '42501', 'another gym');
select schema_test.expect_eq(pg_temp.run_as(null, $q$select public.settle_write_key('GYM9501', 'k', 'payments')$q$),
    '42501', 'no account');

-- 7. Many rows in one statement: each key is recorded for its own row, a key carried by two
--    rows refuses the whole statement, and rows an upsert leaves alone record nothing.
select schema_test.expect_eq(pg_temp.run_as('reception',
    $q$insert into public.members ("gymId", "id", "name", "phone", "writeKey")
       values ('GYM9501', 'm5', 'Esha', '9500000005', 'many-5'), ('GYM9501', 'm6', 'Farah', '9500000006', 'many-6'),
              ('GYM9501', 'm7', 'Gita', '9500000007', 'many-7')$q$), 'ok', 'three members in one insert');
select schema_test.expect_eq((select string_agg(w."key" || '=' || w."rowId", ' ' order by w."key")
                                from public.write_keys w where w."key" like 'many-%'),
                             'many-5=m5 many-6=m6 many-7=m7', 'each key is recorded for its own row');
select schema_test.expect_eq(pg_temp.run_as('reception',
    $q$insert into public.members ("gymId", "id", "name", "phone", "writeKey")
       values ('GYM9501', 'm8', 'Hema', '9500000008', 'twice'), ('GYM9501', 'm9', 'Indu', '9500000009', 'twice')$q$),
    '23505 write_keys_pkey', 'two rows carrying one key are refused');
select schema_test.expect_eq((select count(*) from public.members where "gymId" = 'GYM9501' and "id" in ('m8', 'm9')),
                             0::bigint, 'and neither is stored');
select schema_test.expect_eq(pg_temp.run_as('reception',
    $q$insert into public.members ("gymId", "id", "name", "phone", "writeKey")
       values ('GYM9501', 'm5', 'Esha E', '9500000005', 'merge-5'), ('GYM9501', 'm10', 'Jaya', '9500000010', 'merge-10')
       on conflict ("gymId", "id") do update set "name" = excluded."name", "writeKey" = excluded."writeKey"$q$),
    'ok', 'an upsert merging into one stored member and adding another');
select schema_test.expect_eq((select string_agg(w."key" || '=' || w."rowId", ' ' order by w."key")
                                from public.write_keys w where w."key" like 'merge-%'),
                             'merge-10=m10 merge-5=m5', 'records both keys, each for its row');
select schema_test.expect_eq(pg_temp.run_as('reception',
    $q$insert into public.members ("gymId", "id", "name", "phone", "writeKey")
       values ('GYM9501', 'm6', 'Other', '9500000006', 'skip-6'), ('GYM9501', 'm11', 'Kala', '9500000011', 'skip-11')
       on conflict ("gymId", "id") do nothing$q$), 'ok', 'an insert that ignores the stored one of its two members');
select schema_test.expect_eq((select string_agg(w."key" || '=' || w."rowId", ' ' order by w."key")
                                from public.write_keys w where w."key" like 'skip-%'),
                             'skip-11=m11', 'records the new member''s key alone');
-- The key the left-alone row set aside ends with its statement's transaction, and one set
-- aside by a write undone back to a savepoint ends there: a later write of that row without
-- a key records neither.
select schema_test.expect_eq(pg_temp.run_as('reception',
    $q$update public.members set "name" = 'Farah F' where "gymId" = 'GYM9501' and "id" = 'm6'$q$),
    'ok', 'the ignored member changed later');
begin;
select schema_test.expect_eq(pg_temp.run_as('reception',
    $q$insert into public.members ("gymId", "id", "name", "writeKey") values ('GYM9501', 'm7', 'Again', 'undone-7')$q$),
    '23505 members_pkey', 'a keyed insert over a stored member fails back to its savepoint');
select schema_test.expect_eq(pg_temp.run_as('reception',
    $q$update public.members set "name" = 'Gita G' where "gymId" = 'GYM9501' and "id" = 'm7'$q$),
    'ok', 'the member changed in the same transaction');
commit;
select schema_test.expect_eq((select count(*) from public.write_keys where "key" in ('skip-6', 'undone-7')),
                             0::bigint, 'no key was recorded for a write that was not stored');

-- A statement's keys cost what its rows do: four times the rows take about four times as
-- long, where keys set aside in one object read and written whole by every row took sixteen
-- times as long. The least of three runs of each size, the sizes taking turns, so that a busy
-- machine slows both alike; each run is a transaction of its own, as a request is.
create function pg_temp.keyed_write_ms(kind text, n int, round int) returns numeric
language plpgsql as $$
declare
    rows_of text := format($f$from generate_series(1, %s) i$f$, n);
    id text := format($f$'cost-%s-%s-' || i$f$, n, round);
    statement text;
    t timestamptz;
begin
    statement := case kind
        when 'insert' then format($q$insert into public.enquiries ("id", "gymId", "name", "writeKey")
                                     select %1$s, 'GYM9501', 'Walk-in', 'insert-' || %1$s %2$s$q$, id, rows_of)
        when 'merge' then format($q$insert into public.enquiries ("id", "gymId", "name", "writeKey")
                                    select %1$s, 'GYM9501', 'Caller', 'merge-' || %1$s %2$s
                                    on conflict ("id") do update set "name" = excluded."name",
                                                                     "writeKey" = excluded."writeKey"$q$,
                                 id, rows_of)
        when 'ignore' then format($q$insert into public.enquiries ("id", "gymId", "name", "writeKey")
                                     select %1$s, 'GYM9501', 'Walk-in', 'ignore-' || %1$s %2$s
                                     on conflict ("id") do nothing$q$, id, rows_of)
    end;
    perform schema_test.act_as(pg_temp.uid('reception'));
    t := clock_timestamp();
    execute statement;
    perform schema_test.as_admin();
    return extract(epoch from clock_timestamp() - t) * 1000;
end
$$;
create temp table key_costs (kind text, n int, ms numeric);
grant all on key_costs to public;
select format('insert into key_costs select %L, %s, pg_temp.keyed_write_ms(%L, %s, %s)', kind, n, kind, n, round)
  from generate_series(1, 3) round, unnest(array[300, 1200]) n,
       unnest(array['insert', 'merge', 'ignore']) with ordinality k(kind, kind_order)
 order by round, n, kind_order \gexec
select schema_test.expect((select count(*) from public.write_keys where "key" like 'insert-cost-%') = 3 * 1500
                          and (select count(*) from public.write_keys where "key" like 'merge-cost-%') = 3 * 1500
                          and not exists (select 1 from public.write_keys where "key" like 'ignore-cost-%'),
                          'the many-row writes recorded the keys of the rows they stored');
select schema_test.expect(ratio < 8, format('%s of 1,200 keyed rows took %s times as long as of 300', kind, ratio))
  from (select kind, round(min(ms) filter (where n = 1200) / greatest(min(ms) filter (where n = 300), 1), 1) as ratio
          from key_costs group by kind) r;

-- A keyed write finds its key through the key index, however many keys the gym holds: the
-- triggers' checks read no whole table of keys.
insert into public.write_keys ("gymId", "writerUid", "key", "table", "rowId")
select 'GYM9501', pg_temp.uid('owner'), 'old-' || i, 'payments', '9501000000001' from generate_series(1, 5000) i;
analyze public.write_keys;
begin;
create temp table scans_before as
    select seq_scan from pg_stat_xact_user_tables where relid = 'public.write_keys'::regclass;
select schema_test.expect_eq(pg_temp.run_as('owner',
    $q$update public.payments set "paymentMode" = 'UPI', "writeKey" = 'indexed-1' where "id" = '9501000000001'$q$),
    'ok', 'a keyed update');
select schema_test.expect_eq((select seq_scan from pg_stat_xact_user_tables
                               where relid = 'public.write_keys'::regclass) - (select seq_scan from scans_before),
                             0::bigint, 'finds and records its key without reading every key');
commit;

-- 8. A key goes with the write that carried it, within its statement.
-- Two rows of one insert for one id that ignores duplicates: the row stored keeps its own key.
select schema_test.expect_eq(pg_temp.run_as('reception',
    $q$insert into public.members ("gymId", "id", "name", "phone", "writeKey")
       values ('GYM9501', 'm20', 'Lata', '9500000020', 'twin-first'), ('GYM9501', 'm20', 'Other', '9500000021', 'twin-second')
       on conflict ("gymId", "id") do nothing$q$), 'ok', 'an insert of two rows for one id that ignores the second');
select schema_test.expect_eq((select string_agg(w."key" || '=' || w."rowId", ' ' order by w."key")
                                from public.write_keys w where w."key" like 'twin-%'),
                             'twin-first=m20', 'records the key of the row it stored');
-- An upsert whose update names a key of its own records that key for the row it updated.
select schema_test.expect_eq(pg_temp.run_as('reception',
    $q$insert into public.members ("gymId", "id", "name", "phone", "writeKey")
       values ('GYM9501', 'm20', 'Lata L', '9500000020', 'upsert-insert')
       on conflict ("gymId", "id") do update set "name" = excluded."name", "writeKey" = 'upsert-update'$q$),
    'ok', 'an upsert whose update names another key');
select schema_test.expect_eq((select string_agg(w."key" || '=' || w."rowId", ' ' order by w."key")
                                from public.write_keys w where w."key" like 'upsert-%'),
                             'upsert-update=m20', 'records the update''s key alone');
-- The key of a row an insert left alone ends with that statement: a later write of the row in
-- the same transaction, without a key, records none.
begin;
select schema_test.expect_eq(pg_temp.run_as('reception',
    $q$insert into public.members ("gymId", "id", "name", "writeKey") values ('GYM9501', 'm20', 'Again', 'left-alone')
       on conflict ("gymId", "id") do nothing$q$), 'ok', 'a keyed insert that leaves the stored member alone');
select schema_test.expect_eq(pg_temp.run_as('reception',
    $q$update public.members set "name" = 'Lata M' where "gymId" = 'GYM9501' and "id" = 'm20'$q$),
    'ok', 'the member changed without a key in the same transaction');
commit;
select schema_test.expect_eq((select count(*) from public.write_keys where "key" = 'left-alone'), 0::bigint,
                             'recorded no key for the change');
select schema_test.expect_eq((select count(*) from private.write_keys_set_aside), 0::bigint,
                             'and no key stays set aside after its statement');

-- 9. A writer that passes the row policies by (a function of the schema's owner) records a key
--    only in a gym its caller may read; an account of the gym records it as before.
create function pg_temp.add_enquiry_passing_policies(gym text, id text, k text) returns void
language sql security definer
as $$ insert into public.enquiries ("id", "gymId", "name", "writeKey") values (id, gym, 'Walk-in', k) $$;
grant execute on function pg_temp.add_enquiry_passing_policies(text, text, text) to public;
insert into public.gyms ("gymId", "name", "ownerUid") values ('GYM9502', 'Other Gym', gen_random_uuid()::text);
select schema_test.expect_eq(pg_temp.run_as(who, format('select pg_temp.add_enquiry_passing_policies(%L, %L, %L)',
                                                       gym, 'bypass-' || who || gym, 'bypass-' || who || gym)),
                             outcome, format('%s adding a keyed enquiry to %s past the policies', who, gym))
  from (values ('reception', 'GYM9501', 'ok'), ('reception', 'GYM9502', '42501'),
               ('owner', 'GYM9502', '42501')) as c(who, gym, outcome);
select schema_test.expect_eq((select string_agg(w."key", ' ' order by w."key")
                                from public.write_keys w where w."key" like 'bypass-%'),
                             'bypass-receptionGYM9501', 'only the key of the readable gym is recorded');
select schema_test.expect_eq(pg_temp.run_as('reception',
    $q$select private.set_key_aside('enquiries', 'INSERT', 'GYM9502', 'e1', 'aside-by-hand', true)$q$),
    '42501', 'nobody sets a key aside but the row triggers');

set client_min_messages = notice;
select schema_test.finish('write key owners');
