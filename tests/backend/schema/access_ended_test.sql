-- An account whose access to a gym ends gets a row in access_ends, which only it can read:
-- a staff member removed or moved to another address, a member deleted or blocked. A new
-- member id, a staff member's new role or a member's other details end nothing. Nobody
-- writes the rows through the API.

\set ON_ERROR_STOP on
set client_min_messages = warning;
\o /dev/null

create temp table ids (name text primary key, uid uuid);
insert into ids values ('owner', schema_test.account('owner@ends.test')),
                       ('reception', schema_test.account('desk@ends.test')),
                       ('trainer', schema_test.account('coach@ends.test')),
                       ('stranger', schema_test.account('someone@ends.test'));
grant select on ids to public;

create function pg_temp.uid(who text) returns uuid language sql stable as $$
    select uid from ids where name = who
$$;
create function pg_temp.member_uid(digits text) returns uuid language sql stable as $$
    select id from auth.users where email = digits || '@members.karvello.app'
$$;
-- Whether the account has a row for the gym (read as the backend itself).
create function pg_temp.ended(who uuid, gym text) returns boolean language sql stable as $$
    select exists (select 1 from public.access_ends e where e."userId" = who and e."gymId" = gym)
$$;
-- The rows a caller reads.
create function pg_temp.read_as(who uuid) returns bigint language plpgsql as $$
declare
    n bigint;
begin
    perform schema_test.act_as(who);
    select count(*) into n from public.access_ends;
    perform schema_test.as_admin();
    return n;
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
insert into public.gyms ("gymId", "name", "ownerUid") values ('GYM9501', 'Ends Gym', auth.uid()::text);
insert into public.staff ("id", "gymId", "email", "role", "staffType")
values ('d1', 'GYM9501', 'Desk@Ends.test', 'reception', 'admin_like'),
       ('c1', 'GYM9501', 'coach@ends.test', 'trainer', 'trainer');
insert into public.members ("gymId", "id", "name", "phone", "endDate")
values ('GYM9501', 'm1', 'Mira', '9000000001', '2099-01-01T00:00:00'),
       ('GYM9501', 'm2', 'Nia', '9000000002', '2099-01-01T00:00:00'),
       ('GYM9501', 'm3', 'Ola', '9000000003', '2099-01-01T00:00:00');
commit;
-- The members' accounts (one goes with its member's last row).
insert into ids select 'member' || right(d, 1), pg_temp.member_uid(d)
                  from unnest(array['9000000001', '9000000002', '9000000003']) d;

-- Changes that end nothing.
begin;
select schema_test.act_as(pg_temp.uid('owner'));
update public.staff set "role" = 'trainer', "name" = 'Dev' where "id" = 'd1';
update public.staff set "email" = 'DESK@ends.test' where "id" = 'd1';
update public.members set "name" = 'Mira K', "markedOut" = true where "id" = 'm1';
update public.members set "blocked" = false where "id" = 'm1';
select public.change_member_id('GYM9501', 'm2', 'm20');
commit;
select schema_test.expect_eq((select count(*) from public.access_ends), 0::bigint,
                             'a role, a name, an address in other letters, a flag or a new id end nothing');

-- The owner removes the reception desk and blocks one member, deletes another.
begin;
select schema_test.act_as(pg_temp.uid('owner'));
delete from public.staff where "id" = 'd1';
update public.members set "blocked" = true where "id" = 'm1';
delete from public.members where "id" = 'm20';
commit;
select schema_test.expect(pg_temp.ended(pg_temp.uid('reception'), 'GYM9501'), 'a removed staff member is told');
select schema_test.expect(pg_temp.ended(pg_temp.uid('member1'), 'GYM9501'), 'a blocked member is told');
select schema_test.expect(pg_temp.ended(pg_temp.uid('member2'), 'GYM9501'),
                          'a deleted member is told, also when his account goes with his last row');
select schema_test.expect(not pg_temp.ended(pg_temp.uid('trainer'), 'GYM9501'), 'the trainer kept his access');
select schema_test.expect(not pg_temp.ended(pg_temp.uid('member3'), 'GYM9501'), 'the other member too');

-- The trainer moved to another address: the old address's account is told.
begin;
select schema_test.act_as(pg_temp.uid('owner'));
update public.staff set "email" = 'someone@ends.test' where "id" = 'c1';
commit;
select schema_test.expect(pg_temp.ended(pg_temp.uid('trainer'), 'GYM9501'), 'a staff row given another address');

-- Each account reads its own rows only; nobody writes them.
select schema_test.expect_eq(pg_temp.read_as(pg_temp.uid('reception')), 1::bigint, 'the removed desk reads its row');
select schema_test.expect_eq(pg_temp.read_as(pg_temp.uid('owner')), 0::bigint, 'the owner reads none of them');
select schema_test.expect_eq(pg_temp.read_as(pg_temp.uid('stranger')), 0::bigint, 'nor anybody else');
select schema_test.expect_eq(pg_temp.try_as(null, 'select 1 from public.access_ends'), '42501',
                             'an anonymous caller may not read the table');
select schema_test.expect_eq(
           pg_temp.try_as(pg_temp.uid('stranger'),
                          format('insert into public.access_ends ("userId", "gymId") values (%L, %L)',
                                 pg_temp.uid('trainer'), 'GYM9501')),
           '42501', 'nobody inserts a row');
select schema_test.expect_eq(
           pg_temp.try_as(pg_temp.uid('reception'), 'delete from public.access_ends'),
           '42501', 'nor deletes his own');
select schema_test.expect_eq(
           pg_temp.try_as(pg_temp.uid('reception'), 'update public.access_ends set "gymId" = ''x'''),
           '42501', 'nor changes it');
select schema_test.expect_eq(
           pg_temp.try_as(pg_temp.uid('owner'), 'select private.note_access_end(auth.uid(), ''GYM9501'')'),
           '42501', 'nor calls the writer');

\o
set client_min_messages = notice;
select schema_test.finish('access ended');
