-- The row version of members and invoices is the database's own count: whatever a writer
-- sends on insert (an insert, an upsert, a trainer's new member and his admission invoice),
-- a row starts at 1, and no row can be brought to where counting on would overflow. The
-- desks' edits, payments and member id changes go on working on rows that were written
-- with a forged version.

\set ON_ERROR_STOP on
set client_min_messages = warning;

create temp table ids (name text primary key, uid uuid);
insert into ids values ('owner', schema_test.account('owner@versions.test')),
                       ('reception', schema_test.account('desk@versions.test')),
                       ('trainer', schema_test.account('coach@versions.test'));
grant select on ids to public;

create function pg_temp.uid(who text) returns uuid
language sql stable as $$ select uid from ids where name = who $$;

insert into public.gyms ("gymId", "name", "ownerUid") values ('GYM9401', 'Versions Gym', pg_temp.uid('owner')::text);
insert into public.staff ("id", "gymId", "name", "email", "role", "staffType")
values ('s-rec', 'GYM9401', 'Rita', 'desk@versions.test', 'reception', 'admin_like'),
       ('s-tr', 'GYM9401', 'Tom', 'coach@versions.test', 'trainer', 'trainer');

-- Every role that adds members sends the largest version there is (and a few other forged
-- ones): each row starts at 1.
create temp table added (who text, member text, invoice text, sent bigint);
insert into added values ('owner', 'o1', '1000000000001', 9223372036854775807),
                         ('reception', 'r1', '1000000000002', 9223372036854775807),
                         ('trainer', 't1', '1000000000003', 9223372036854775807),
                         ('trainer', 't2', '1000000000004', 0),
                         ('trainer', 't3', '1000000000005', -9223372036854775808);
grant select on added to public;

do $$
declare
    a record;
begin
    for a in select * from added order by member loop
        perform schema_test.act_as(pg_temp.uid(a.who));
        insert into public.members ("gymId", "id", "name", "phone", "plan", "endDate", "rowVersion")
        values ('GYM9401', a.member, 'Member ' || a.member, '95000000' || right(a.invoice, 2), 'Monthly',
                now() + interval '30 days', a.sent);
        insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "type", "total", "paid", "rowVersion")
        values (a.invoice, 'GYM9401', right(a.invoice, 2)::int, a.member, 'Admission', 1000, 400, a.sent);
        perform schema_test.as_admin();
    end loop;
end
$$;

select schema_test.expect_eq(m."rowVersion", 1::bigint, format('member added by %s with version %s', a.who, a.sent)),
       schema_test.expect_eq(p."rowVersion", 1::bigint, format('invoice added by %s with version %s', a.who, a.sent))
  from added a
  join public.members m on m."gymId" = 'GYM9401' and m."id" = a.member
  join public.payments p on p."id" = a.invoice;

-- The upserts the API makes (merge and ignore duplicates): a new row starts at 1, an
-- existing one counts on from its own version.
begin;
select schema_test.act_as(pg_temp.uid('trainer'));
insert into public.members ("gymId", "id", "name", "rowVersion") values ('GYM9401', 't9', 'New', 9223372036854775807)
    on conflict ("gymId", "id") do nothing;
select schema_test.act_as(pg_temp.uid('owner'));
insert into public.members ("gymId", "id", "name", "rowVersion") values ('GYM9401', 'o9', 'New', 9223372036854775807)
    on conflict ("gymId", "id") do update set "name" = excluded."name", "rowVersion" = excluded."rowVersion";
insert into public.members ("gymId", "id", "name", "rowVersion") values ('GYM9401', 'o1', 'Renamed', 9223372036854775807)
    on conflict ("gymId", "id") do update set "name" = excluded."name", "rowVersion" = excluded."rowVersion";
insert into public.payments ("id", "gymId", "memberId", "type", "total", "paid", "rowVersion")
values ('1000000000001', 'GYM9401', 'o1', 'Admission', 1000, 1000, 9223372036854775807)
    on conflict ("id") do update set "paid" = excluded."paid", "rowVersion" = excluded."rowVersion";
commit;
select schema_test.expect_eq((select "rowVersion" from public.members where "gymId" = 'GYM9401' and "id" = 't9'), 1::bigint,
                             'member added by an upsert that ignores duplicates'),
       schema_test.expect_eq((select "rowVersion" from public.members where "gymId" = 'GYM9401' and "id" = 'o9'), 1::bigint,
                             'member added by an upsert that merges'),
       schema_test.expect_eq((select "rowVersion" from public.members where "gymId" = 'GYM9401' and "id" = 'o1'), 2::bigint,
                             'member merged by an upsert'),
       schema_test.expect_eq((select "rowVersion" from public.payments where "id" = '1000000000001'), 2::bigint,
                             'invoice merged by an upsert');

-- Owner and reception work on the trainer's member and invoice as on any other: an edit over
-- the version they saw, a payment, an id change that moves the invoice along.
create function pg_temp.tried(who text, sql text) returns text
language plpgsql as $$
declare
    n bigint;
begin
    perform schema_test.act_as(pg_temp.uid(who));
    execute sql;
    get diagnostics n = row_count;
    perform schema_test.as_admin();
    return case when n > 0 then 'ok' else 'no row' end;
exception when others then
    perform schema_test.as_admin();
    return sqlstate || ' ' || sqlerrm;
end
$$;

create temp table steps (n serial, who text, sql text);
insert into steps (who, sql) values
('owner', $q$update public.members set "name" = 'Tara' where "gymId" = 'GYM9401' and "id" = 't1' and "rowVersion" = 1$q$),
('reception', $q$update public.payments set "paid" = 1000, "paymentsHistory" = '[{"amount": 600}]' where "id" = '1000000000003' and "rowVersion" = 1$q$),
('trainer', $q$update public.members set "workoutPlan" = '[]' where "gymId" = 'GYM9401' and "id" = 't1' and "rowVersion" = 2$q$),
('reception', $q$select public.change_member_id('GYM9401', 't1', 't1b')$q$),
('owner', $q$select public.save_member_edit('GYM9401', 't1b', 't1c', '{"name": "Tara R"}')$q$),
('owner', $q$update public.payments set "discount" = 10 where "id" = '1000000000003'$q$),
('reception', $q$update public.members set "blocked" = true where "gymId" = 'GYM9401' and "id" = 't3'$q$),
('owner', $q$update public.payments set "paid" = 1000 where "id" = '1000000000005'$q$);

select schema_test.expect_eq(pg_temp.tried(who, sql), 'ok', format('%s: %s', who, sql)) from steps order by n;
select schema_test.expect_eq((select "rowVersion" from public.members where "gymId" = 'GYM9401' and "id" = 't1c'), 6::bigint,
                             'the trainer''s member counted every change, the id changes too'),
       schema_test.expect_eq((select "memberId" || ' ' || "rowVersion" from public.payments where "id" = '1000000000003'),
                             't1c 6', 'the trainer''s invoice moved with its member and counted every change');

-- A row that holds the largest version already (written before the database counted the
-- versions of new rows itself) takes changes on: its count starts again at 1.
set session_replication_role = replica;
update public.members set "rowVersion" = 9223372036854775807 where "gymId" = 'GYM9401' and "id" = 'r1';
update public.payments set "rowVersion" = 9223372036854775807 where "id" = '1000000000002';
set session_replication_role = origin;
insert into steps (who, sql) values
('owner', $q$update public.members set "name" = 'Rani' where "gymId" = 'GYM9401' and "id" = 'r1' and "rowVersion" = 9223372036854775807$q$),
('reception', $q$update public.payments set "paid" = 1000 where "id" = '1000000000002' and "rowVersion" = 9223372036854775807$q$),
('reception', $q$select public.change_member_id('GYM9401', 'r1', 'r1b')$q$);
select schema_test.expect_eq(pg_temp.tried(who, sql), 'ok', format('%s: %s', who, sql)) from steps where n > 8 order by n;
select schema_test.expect_eq((select "rowVersion" from public.members where "gymId" = 'GYM9401' and "id" = 'r1b'), 2::bigint,
                             'a member at the largest version counts on from 1'),
       schema_test.expect_eq((select "rowVersion" from public.payments where "id" = '1000000000002'), 2::bigint,
                             'an invoice at the largest version counts on from 1');

set client_min_messages = notice;
select schema_test.finish('row versions');
