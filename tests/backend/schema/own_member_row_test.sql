-- A member account finds its own row by the row's key, whatever id or phone the gym gives
-- the row, and never another row: not another number's, not a row of its own number that is
-- not the one it holds. The key is the database's: given on insert, kept by every update.

\set ON_ERROR_STOP on
set client_min_messages = warning;
\o /dev/null

create temp table ids (name text primary key, uid uuid);
insert into ids values ('owner', schema_test.account('owner@own-row.test')),
                       ('reception', schema_test.account('desk@own-row.test')),
                       ('trainer', schema_test.account('coach@own-row.test'));
grant select on ids to public;

create function pg_temp.uid(who text) returns uuid language sql stable as $$
    select uid from ids where name = who
$$;
create function pg_temp.member_uid(digits text) returns uuid language sql stable as $$
    select id from auth.users where email = digits || '@members.karvello.app'
$$;
create function pg_temp.key_of(member text) returns uuid language sql stable as $$
    select "memberKey" from public.members where "gymId" = 'GYM9601' and "id" = member
$$;
-- own_member_row as a caller: the id of the row it answers with, or null.
create function pg_temp.own_row(who uuid, member text, key text default null) returns text
language plpgsql as $$
declare
    found jsonb;
begin
    perform schema_test.act_as(who);
    found := public.own_member_row('GYM9601', member, key);
    perform schema_test.as_admin();
    return found ->> 'id';
end
$$;
-- Runs a statement as a caller; returns the SQLSTATE it failed with, or null.
create function pg_temp.try_as(who uuid, sql text) returns text language plpgsql as $$
declare
    state text;
begin
    begin
        perform schema_test.act_as(who);
        execute sql;
        perform schema_test.as_admin();
    exception when others then
        state := sqlstate;
    end;
    perform schema_test.as_admin();
    return state;
end
$$;
grant execute on all functions in schema pg_temp to public;

begin;
select schema_test.act_as(pg_temp.uid('owner'));
insert into public.gyms ("gymId", "name", "ownerUid") values ('GYM9601', 'Own Row Gym', auth.uid()::text);
insert into public.staff ("id", "gymId", "email", "role", "staffType")
values ('d1', 'GYM9601', 'desk@own-row.test', 'reception', 'admin_like'),
       ('c1', 'GYM9601', 'coach@own-row.test', 'trainer', 'trainer');
-- Aarav and his brother share a number; Rohan has his own. A key sent along is not taken.
insert into public.members ("gymId", "id", "name", "phone", "memberKey")
values ('GYM9601', 'a1', 'Aarav', '9000000011', '00000000-0000-4000-8000-000000000001'),
       ('GYM9601', 'a2', 'Arjun', '9000000011', '00000000-0000-4000-8000-000000000001'),
       ('GYM9601', 'r1', 'Rohan', '9000000012', null);
commit;
insert into ids values ('aarav', pg_temp.member_uid('9000000011')), ('rohan', pg_temp.member_uid('9000000012'));
create temp table keys as select "id", "memberKey" from public.members where "gymId" = 'GYM9601';
grant select on keys to public;

select schema_test.expect((select count(distinct "memberKey") = 3 from keys)
                          and not exists (select 1 from keys where "memberKey" = '00000000-0000-4000-8000-000000000001'),
                          'every new row gets a key of its own, whatever the writer sent');

-- Found by id before the key is known, and by the key.
select schema_test.expect_eq(pg_temp.own_row(pg_temp.uid('aarav'), 'a1'), 'a1', 'his row by its id');
select schema_test.expect_eq(pg_temp.own_row(pg_temp.uid('aarav'), 'x', pg_temp.key_of('a1')::text), 'a1',
                             'his row by its key, whatever id is asked');
select schema_test.expect_eq(pg_temp.own_row(pg_temp.uid('aarav'), 'r1'), null, 'not another number''s row by id');
select schema_test.expect_eq(pg_temp.own_row(pg_temp.uid('aarav'), 'a1', pg_temp.key_of('r1')::text), null,
                             'nor by its key');
select schema_test.expect_eq(pg_temp.own_row(pg_temp.uid('owner'), 'a1'), null, 'the owner has no member row');
select schema_test.expect_eq(pg_temp.own_row(pg_temp.uid('reception'), 'a1', pg_temp.key_of('a1')::text), null,
                             'nor has the desk');
select schema_test.expect_eq(pg_temp.own_row(pg_temp.uid('aarav'), 'a1', 'not-a-key'), null,
                             'a key that is none finds nothing');
select schema_test.expect_eq(pg_temp.try_as(null, $$select public.own_member_row('GYM9601', 'a1')$$), '42501',
                             'an anonymous caller may not ask');

-- Updates keep the key, whatever they send: a new id, a trainer's plan, an upsert, a key.
begin;
select schema_test.act_as(pg_temp.uid('owner'));
select public.change_member_id('GYM9601', 'a1', 'a10');
update public.members set "memberKey" = gen_random_uuid(), "name" = 'Aarav K' where "id" = 'a10';
insert into public.members ("gymId", "id", "name", "phone", "memberKey")
values ('GYM9601', 'a10', 'Aarav K', '9000000011', gen_random_uuid())
on conflict ("gymId", "id") do update set "name" = excluded."name", "memberKey" = excluded."memberKey";
select schema_test.act_as(pg_temp.uid('trainer'));
update public.members set "workoutPlan" = '[]', "memberKey" = gen_random_uuid() where "id" = 'a10';
commit;
select schema_test.expect_eq(pg_temp.key_of('a10'), (select "memberKey" from keys where "id" = 'a1'),
                             'an id change, an update, an upsert and a trainer''s plan keep the key');
select schema_test.expect_eq(pg_temp.own_row(pg_temp.uid('aarav'), 'a1', (select "memberKey" from keys where "id" = 'a1')::text),
                             'a10', 'his row under its new id, by its key');

-- The gym corrects Rohan's number: his account follows it, and so does his row.
begin;
select schema_test.act_as(pg_temp.uid('reception'));
update public.members set "phone" = '9000000013' where "id" = 'r1';
commit;
select schema_test.expect_eq(pg_temp.member_uid('9000000013'), pg_temp.uid('rohan'),
                             'his account was moved to the new number');
select schema_test.expect_eq(pg_temp.own_row(pg_temp.uid('rohan'), 'r1', pg_temp.key_of('r1')::text), 'r1',
                             'his row with its new number is still his');

-- Aarav's row is deleted; his brother's row of the same number is not his.
begin;
select schema_test.act_as(pg_temp.uid('owner'));
delete from public.members where "id" = 'a10';
commit;
select schema_test.expect_eq(pg_temp.own_row(pg_temp.uid('aarav'), 'a10', (select "memberKey" from keys where "id" = 'a1')::text),
                             null, 'a deleted row is found by nothing, another row of its number neither');
select schema_test.expect_eq(pg_temp.own_row(pg_temp.uid('aarav'), 'a2'), 'a2',
                             'the brother''s row is the number''s own, asked for by its id');

\o
set client_min_messages = notice;
select schema_test.finish('own member row');
