-- The desk's writes besides money carry their keys: each keyed table records the key of a
-- stored row for the account that sent it and keeps nothing on the row, refuses the same key
-- again as stored already, answers a look-up, and refuses a write that arrives after its key
-- was given up; the key column lets no account change a row it could not change before.

\set ON_ERROR_STOP on
set client_min_messages = warning;

create temp table ids (name text primary key, uid uuid);
insert into ids values ('owner', schema_test.account('owner@keyed.test')),
                       ('reception', schema_test.account('desk@keyed.test')),
                       ('trainer', schema_test.account('coach@keyed.test'));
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

create function pg_temp.settle(who text, k text, tbl text) returns jsonb
language plpgsql as $$
declare
    answer jsonb;
begin
    perform schema_test.act_as(pg_temp.uid(who));
    answer := public.settle_write_key('GYM9601', k, tbl);
    perform schema_test.as_admin();
    return answer;
end
$$;

insert into public.gyms ("gymId", "name", "ownerUid") values ('GYM9601', 'Keyed Gym', pg_temp.uid('owner')::text);
insert into public.staff ("id", "gymId", "name", "email", "role", "staffType")
values ('s-rec', 'GYM9601', 'Rita', 'desk@keyed.test', 'reception', 'admin_like'),
       ('s-tr', 'GYM9601', 'Tom', 'coach@keyed.test', 'trainer', 'trainer');
insert into public.members ("gymId", "id", "name", "phone", "plan") values
    ('GYM9601', 'm1', 'Asha', '9600000001', 'Monthly'),
    ('GYM9601', 'm2', 'Bala', '9600000002', 'Monthly');
insert into public.batches ("gymId", "id", "name", "from", "to") values ('GYM9601', 'Morning', 'Morning', '06:00', '07:00');
insert into public.categories ("gymId", "id", "plans") values ('GYM9601', 'Gym', '[]');
insert into public.settings ("gymId", "id", "enrollmentFee") values ('GYM9601', 'app', 500);
insert into public.quembra_devices ("device_id", "gymId", "status") values ('dev-1', 'GYM9601', 'pending');

-- Each keyed write: who makes it, its table, the row it writes, and the statement (%s is
-- where its key goes).
create temp table writes (n serial, who text, tbl text, row_id text, statement text);
grant select on writes to public;
insert into writes (who, tbl, row_id, statement) values
    ('reception', 'enquiries', 'e1',
     $q$insert into public.enquiries ("id", "gymId", "name", "writeKey") values ('e1', 'GYM9601', 'Walk-in', %s)$q$),
    ('trainer', 'enquiries', 'e2',
     $q$insert into public.enquiries ("id", "gymId", "name", "writeKey") values ('e2', 'GYM9601', 'Caller', %s)$q$),
    ('reception', 'batches', 'Evening',
     $q$insert into public.batches ("gymId", "id", "name", "from", "to", "writeKey")
        values ('GYM9601', 'Evening', 'Evening', '18:00', '19:00', %s)
        on conflict ("gymId", "id") do update set "from" = excluded."from", "writeKey" = excluded."writeKey"$q$),
    ('reception', 'batches', 'Morning',
     $q$update public.batches set "to" = '07:30', "writeKey" = %s where "gymId" = 'GYM9601' and "id" = 'Morning'$q$),
    ('reception', 'categories', 'Gym',
     $q$update public.categories set "plans" = '[{"name": "Monthly", "days": 30, "price": 1000}]', "writeKey" = %s
        where "gymId" = 'GYM9601' and "id" = 'Gym'$q$),
    ('owner', 'settings', 'app',
     $q$update public.settings set "enrollmentFee" = 700, "writeKey" = %s where "gymId" = 'GYM9601' and "id" = 'app'$q$),
    ('reception', 'settings', 'receipt',
     $q$insert into public.settings ("gymId", "id", "gymName", "writeKey") values ('GYM9601', 'receipt', 'Keyed', %s)
        on conflict ("gymId", "id") do update set "gymName" = excluded."gymName", "writeKey" = excluded."writeKey"$q$),
    ('owner', 'staff', 's-new',
     $q$insert into public.staff ("id", "gymId", "name", "email", "role", "writeKey")
        values ('s-new', 'GYM9601', 'Nina', 'nina@keyed.test', 'reception', %s)$q$),
    ('reception', 'quembra_devices', 'dev-1',
     $q$update public.quembra_devices set "status" = 'approved', "device_name" = 'Front door', "writeKey" = %s
        where "device_id" = 'dev-1'$q$),
    ('trainer', 'gym_members', 'm1',
     $q$update public.gym_members set "nfc_uid" = 'CARD-1', "writeKey" = %s
        where "gym_id" = 'GYM9601' and "member_id" = 'm1'$q$),
    ('trainer', 'members', 'm2',
     $q$update public.members set "workoutPlan" = '[{"day": "Monday"}]', "writeKey" = %s
        where "gymId" = 'GYM9601' and "id" = 'm2'$q$);

do $$
declare
    w record;
    stored_key text;
    late_key text;
begin
    for w in select * from writes order by n loop
        stored_key := 'stored-' || w.n;
        late_key := 'late-' || w.n;
        perform schema_test.expect_eq(pg_temp.run_as(w.who, format(w.statement, quote_literal(stored_key))), 'ok',
                                      format('%s: %s writes with its key', w.tbl, w.who));
        perform schema_test.expect_eq(pg_temp.settle(w.who, stored_key, w.tbl),
                                      jsonb_build_object('stored', true, 'rowId', w.row_id),
                                      format('%s: the look-up finds its row', w.tbl));
        perform schema_test.expect_eq(pg_temp.run_as(w.who, format(w.statement, quote_literal(stored_key))),
                                      '23505 write_keys_pkey', format('%s: sent again, it is refused', w.tbl));
        perform schema_test.expect_eq(pg_temp.settle(w.who, late_key, w.tbl), '{"stored": false}'::jsonb,
                                      format('%s: a key not stored is not found', w.tbl));
        perform schema_test.expect_eq(pg_temp.run_as(w.who, format(w.statement, quote_literal(late_key))),
                                      '23505 write_keys_void',
                                      format('%s: a write arriving after its look-up is refused', w.tbl));
    end loop;
end
$$;

select schema_test.expect_eq((select count(*) from public.enquiries where "writeKey" is not null)
                             + (select count(*) from public.batches where "writeKey" is not null)
                             + (select count(*) from public.categories where "writeKey" is not null)
                             + (select count(*) from public.settings where "writeKey" is not null)
                             + (select count(*) from public.staff where "writeKey" is not null)
                             + (select count(*) from public.quembra_devices where "writeKey" is not null)
                             + (select count(*) from public.gym_members where "writeKey" is not null),
                             0::bigint, 'no key stays on a row');
select schema_test.expect_eq((select "to" from public.batches where "gymId" = 'GYM9601' and "id" = 'Morning'),
                             '07:30', 'the batch change is stored');
select schema_test.expect_eq((select "nfc_uid" from public.gym_members where "gym_id" = 'GYM9601' and "member_id" = 'm1'),
                             'CARD-1', 'the card is stored');

-- The key column opens nothing: a write its account could not make stays refused or changes
-- no row, and records no key.
create temp table refused (n serial, who text, tbl text, statement text);
grant select on refused to public;
insert into refused (who, tbl, statement) values
    ('trainer', 'settings', $q$update public.settings set "writeKey" = 'k' where "gymId" = 'GYM9601'$q$),
    ('trainer', 'batches', $q$update public.batches set "writeKey" = 'k' where "gymId" = 'GYM9601'$q$),
    ('trainer', 'categories', $q$update public.categories set "writeKey" = 'k' where "gymId" = 'GYM9601'$q$),
    ('reception', 'staff', $q$update public.staff set "writeKey" = 'k' where "gymId" = 'GYM9601'$q$),
    ('trainer', 'quembra_devices', $q$update public.quembra_devices set "writeKey" = 'k' where "gymId" = 'GYM9601'$q$),
    ('reception', 'quembra_devices',
     $q$update public.quembra_devices set "gymId" = 'GYM9601', "writeKey" = 'k' where "device_id" = 'dev-1'$q$),
    ('trainer', 'members', $q$update public.members set "plan" = 'Yearly', "writeKey" = 'k' where "gymId" = 'GYM9601'$q$);

do $$
declare
    r record;
    outcome text;
begin
    for r in select * from refused order by n loop
        outcome := pg_temp.run_as(r.who, r.statement);
        perform schema_test.expect(outcome <> 'ok'
                                   or not exists (select 1 from public.write_keys w where w."key" = 'k'
                                                     and w."table" = r.tbl),
                                   format('%s: %s records no key with a write it may not make (%s)',
                                          r.tbl, r.who, outcome));
    end loop;
end
$$;
select schema_test.expect_eq((select count(*) from public.write_keys where "key" = 'k'), 0::bigint,
                             'no key was recorded by a refused write');
select schema_test.expect_eq((select "plan" from public.members where "gymId" = 'GYM9601' and "id" = 'm1'),
                             'Monthly', 'the trainer changed no plan');

-- A member's edit sent again with its key answers the member as stored, after an id change too.
select schema_test.expect_eq(pg_temp.run_as('reception',
    $q$select public.save_member_edit('GYM9601', 'm1', 'm10', '{"name": "Asha K", "writeKey": "edit-1"}'::jsonb,
                                      '{"name": "Asha"}'::jsonb)$q$), 'ok', 'the edit moves the member to m10');
select schema_test.expect_eq(pg_temp.run_as('reception',
    $q$do $d$ begin
        if (public.save_member_edit('GYM9601', 'm1', 'm10', '{"name": "Asha K", "writeKey": "edit-1"}'::jsonb,
                                    '{"name": "Asha"}'::jsonb)) ->> 'id' <> 'm10' then
            raise exception 'not the stored member';
        end if;
    end $d$$q$), 'ok', 'sent again, it answers the member as stored');
select schema_test.expect_eq(pg_temp.settle('reception', 'edit-1', 'members'),
                             '{"stored": true, "rowId": "m10"}'::jsonb, 'the edit''s key is found');
select schema_test.expect_eq(pg_temp.settle('reception', 'edit-2', 'members'), '{"stored": false}'::jsonb,
                             'an edit not stored is not found');
select schema_test.expect_eq(pg_temp.run_as('reception',
    $q$select public.save_member_edit('GYM9601', 'm10', 'm10', '{"name": "Late", "writeKey": "edit-2"}'::jsonb)$q$),
    '23505 write_keys_void', 'and arriving late it is refused');
select schema_test.expect_eq((select "name" from public.members where "gymId" = 'GYM9601' and "id" = 'm10'),
                             'Asha K', 'the member keeps the stored edit');

set client_min_messages = notice;
select schema_test.finish('keyed writes');
