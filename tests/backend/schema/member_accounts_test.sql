-- Members' sign-in accounts (made, shared across gyms, moved with the phone, reset by the
-- owner only, removed with the last member row) and the member id change.

\set ON_ERROR_STOP on
set client_min_messages = warning;
\o /dev/null

create temp table ids (name text primary key, uid uuid);
insert into ids values ('ownerA', schema_test.account('owner@accounts-a.test')),
                       ('ownerB', schema_test.account('owner@accounts-b.test')),
                       ('reception', schema_test.account('desk@accounts-a.test')),
                       ('trainer', schema_test.account('coach@accounts-a.test'));
grant select on ids to public;

create function pg_temp.uid(who text) returns uuid language sql stable as $$
    select uid from ids where name = who
$$;
-- The account of an address, and whether a password opens it.
create function pg_temp.account_of(mail text) returns uuid language sql stable as $$
    select id from auth.users where email = mail
$$;
create function pg_temp.opens(mail text, pw text) returns boolean language sql stable as $$
    select coalesce((select encrypted_password = extensions.crypt(pw, encrypted_password)
                       from auth.users where email = mail), false)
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
select schema_test.act_as(pg_temp.uid('ownerA'));
insert into public.gyms ("gymId", "name", "ownerUid") values ('GYM9401', 'Accounts A', auth.uid()::text);
insert into public.staff ("id", "gymId", "email", "role", "staffType")
values ('d1', 'GYM9401', 'desk@accounts-a.test', 'reception', 'admin_like'),
       ('c1', 'GYM9401', 'coach@accounts-a.test', 'trainer', 'trainer');
insert into public.members ("gymId", "id", "name", "phone", "endDate")
values ('GYM9401', 'k1', 'Kiran', '98765 43210', '2099-01-01T00:00:00'),
       ('GYM9401', 'k2', 'Lata', '9111111111', '2099-01-01T00:00:00');
select schema_test.act_as(pg_temp.uid('ownerB'));
insert into public.gyms ("gymId", "name", "ownerUid") values ('GYM9402', 'Accounts B', auth.uid()::text);
insert into public.members ("gymId", "id", "name", "phone") values ('GYM9402', 'x1', 'Kiran', '9876543210');
commit;

-- A member inserted gets an account named by his digits, opened by the default password;
-- the same number in a second gym shares it.
select schema_test.expect(pg_temp.opens('9876543210@members.karvello.app', '123456'),
                          'the new member''s account opens with the default password'),
       schema_test.expect(not pg_temp.opens('9876543210@members.karvello.app', 'wrong'), 'a wrong password does not'),
       schema_test.expect_eq((select count(*) from auth.users where email like '9876543210@%'), 1::bigint,
                             'one account for one number in two gyms'),
       schema_test.expect_eq((select count(*) from auth.identities
                               where user_id = pg_temp.account_of('9876543210@members.karvello.app')
                                 and provider = 'email'
                                 and identity_data ->> 'email' = '9876543210@members.karvello.app'), 1::bigint,
                             'the account has its e-mail identity');

-- Signed in with that account, the member sees his rows in both gyms and nothing else.
begin;
select schema_test.act_as(pg_temp.account_of('9876543210@members.karvello.app'));
create temp table member_view as
select (select count(*) from public.members) as members,
       (select string_agg("gymId" || '/' || "id", ',' order by "gymId") from public.members) as which,
       (select count(*) from public.gyms) as gyms;
commit;
select schema_test.expect_eq(which, 'GYM9401/k1,GYM9402/x1', 'the member reads his own rows'),
       schema_test.expect_eq(gyms, 2::bigint, 'and the names of his gyms')
  from member_view;

-- A member who changed his password and then his phone keeps account and password.
update auth.users set encrypted_password = extensions.crypt('my-secret', extensions.gen_salt('bf'))
 where email = '9111111111@members.karvello.app';
create temp table before_move as select pg_temp.account_of('9111111111@members.karvello.app') as uid;
select schema_test.expect_eq(pg_temp.try_as(pg_temp.uid('reception'),
    $q$update public.members set "phone" = '9222222222' where "gymId" = 'GYM9401' and "id" = 'k2'$q$), null,
    'reception changes a member''s phone');
select schema_test.expect_eq(pg_temp.account_of('9222222222@members.karvello.app'), uid, 'the account moved to the new number'),
       schema_test.expect(pg_temp.account_of('9111111111@members.karvello.app') is null, 'the old address is gone'),
       schema_test.expect(pg_temp.opens('9222222222@members.karvello.app', 'my-secret'), 'the password stayed')
  from before_move;

-- A number still used in another gym keeps its account; the new number gets one.
select pg_temp.try_as(pg_temp.uid('ownerA'),
    $q$update public.members set "phone" = '9333333333' where "gymId" = 'GYM9401' and "id" = 'k1'$q$);
select schema_test.expect(pg_temp.account_of('9876543210@members.karvello.app') is not null,
                          'the number of the other gym keeps its account'),
       schema_test.expect(pg_temp.opens('9333333333@members.karvello.app', '123456'), 'the new number has an account');

-- Only the owner resets a member's password to the default.
select schema_test.expect_eq(pg_temp.try_as(pg_temp.uid('reception'),
           $q$select public.reset_member_password('GYM9401', 'k2')$q$), '42501', 'reception may not reset'),
       schema_test.expect_eq(pg_temp.try_as(pg_temp.uid('trainer'),
           $q$select public.reset_member_password('GYM9401', 'k2')$q$), '42501', 'a trainer may not reset'),
       schema_test.expect_eq(pg_temp.try_as(pg_temp.uid('ownerB'),
           $q$select public.reset_member_password('GYM9401', 'k2')$q$), '42501', 'another gym''s owner may not reset'),
       schema_test.expect_eq(pg_temp.try_as(null,
           $q$select public.reset_member_password('GYM9401', 'k2')$q$), '42501', 'an anonymous caller may not reset');
select schema_test.expect(pg_temp.opens('9222222222@members.karvello.app', 'my-secret'), 'refused resets changed nothing');
select schema_test.expect_eq(pg_temp.try_as(pg_temp.uid('ownerA'),
           $q$select public.reset_member_password('GYM9401', 'k2')$q$), null, 'the owner resets');
select schema_test.expect(pg_temp.opens('9222222222@members.karvello.app', '123456'), 'the default password opens it again');

-- An address somebody signed up with himself is never taken over by a member row (an
-- account made before the domain was kept for members: made here under the setting the
-- member-account functions write under).
begin;
select set_config('karvello.member_account_write', 'on', true);
select schema_test.account('9444444444@members.karvello.app');
commit;
update auth.users set encrypted_password = extensions.crypt('theirs', extensions.gen_salt('bf'))
 where email = '9444444444@members.karvello.app';
select schema_test.expect_eq(pg_temp.try_as(pg_temp.uid('ownerA'),
    $q$insert into public.members ("gymId", "id", "name", "phone") values ('GYM9401', 'k4', 'Mala', '9444444444')$q$), null,
    'the member row is stored');
select schema_test.expect(pg_temp.opens('9444444444@members.karvello.app', 'theirs')
                          and not exists (select 1 from private.member_logins where phone = '9444444444'),
                          'the foreign account is neither changed nor linked');

-- Nobody but the member-account functions gives an account an address of the member
-- domain: not the auth service signing somebody up or changing an address, in any case,
-- and not later in a transaction that made a member's account.
create function pg_temp.try_as_auth_service(sql text) returns text language plpgsql as $$
declare
    state text;
begin
    begin
        set local role supabase_auth_admin;
        execute sql;
        reset role;
    exception when others then
        state := sqlstate;
    end;
    reset role;
    return state;
end
$$;
select schema_test.account('spare@accounts-a.test');
create temp table squatters (what text, sql text);
insert into squatters values
('a sign-up', $q$insert into auth.users (instance_id, id, aud, role, email, encrypted_password, created_at, updated_at)
                values ('00000000-0000-0000-0000-000000000000', gen_random_uuid(), 'authenticated', 'authenticated',
                        '9555555555@members.karvello.app', 'x', now(), now())$q$),
('a sign-up in capitals', $q$insert into auth.users (instance_id, id, aud, role, email, encrypted_password, created_at, updated_at)
                values ('00000000-0000-0000-0000-000000000000', gen_random_uuid(), 'authenticated', 'authenticated',
                        ' 9555555555@Members.Karvello.APP', 'x', now(), now())$q$),
('an address change', $q$update auth.users set email = '9555555555@members.karvello.app'
                        where email = 'spare@accounts-a.test'$q$);
select schema_test.expect_eq(pg_temp.try_as_auth_service(sql), '42501', what || ' on the member domain is refused')
  from squatters;
begin;
select pg_temp.try_as(pg_temp.uid('ownerA'),
    $q$insert into public.members ("gymId", "id", "name", "phone") values ('GYM9401', 'k5', 'Neha', '9666666666')$q$);
create temp table same_transaction as
select pg_temp.try_as_auth_service(sql) as state from squatters where what = 'a sign-up';
commit;
select schema_test.expect(pg_temp.opens('9666666666@members.karvello.app', '123456'), 'the member''s account is made'),
       schema_test.expect_eq((select state from same_transaction), '42501',
                             'after it, the same transaction may not make another'),
       schema_test.expect_eq((select count(*) from auth.users where lower(btrim(email)) = '9555555555@members.karvello.app'),
                             0::bigint, 'no squatted account exists'),
       schema_test.expect_eq(pg_temp.try_as_auth_service(
           $q$update auth.users set email = 'spare2@accounts-a.test' where email = 'spare@accounts-a.test'$q$), null,
           'other addresses change as before');

-- Deleting the last member row of a number removes its account.
select pg_temp.try_as(pg_temp.uid('ownerA'), $q$delete from public.members where "gymId" = 'GYM9401' and "id" = 'k2'$q$);
select schema_test.expect(pg_temp.account_of('9222222222@members.karvello.app') is null,
                          'the account went with the last member row');

-- The member id change moves every member-keyed row in one go.
insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "type", "date", "total", "paid")
values ('1000000000401', 'GYM9401', 1, 'k1', 'Admission', '2025-01-01T10:00:00', 1000, 200),
       ('1000000000402', 'GYM9401', 2, 'k1', 'Renewal', '2025-02-01T10:00:00', 1000, 1000);
insert into public.attendance ("gymId", "memberId", "status") values ('GYM9401', 'k1', 'GRANTED');
update public.gym_members set "nfc_uid" = '04AABBCC' where "gym_id" = 'GYM9401' and "member_id" = 'k1';
insert into public.members ("gymId", "id", "name") values ('GYM9401', 'k9', 'Taken');

select schema_test.expect_eq(pg_temp.try_as(pg_temp.uid('trainer'),
           $q$select public.change_member_id('GYM9401', 'k1', 'k100')$q$), '42501', 'a trainer may not change ids'),
       schema_test.expect_eq(pg_temp.try_as(pg_temp.uid('ownerB'),
           $q$select public.change_member_id('GYM9401', 'k1', 'k100')$q$), '42501', 'another gym''s owner may not'),
       schema_test.expect_eq(pg_temp.try_as(pg_temp.uid('ownerA'),
           $q$select public.change_member_id('GYM9401', 'k1', 'k9')$q$), '23505', 'a taken id is refused'),
       schema_test.expect_eq(pg_temp.try_as(pg_temp.uid('ownerA'),
           $q$select public.change_member_id('GYM9401', 'nobody', 'k101')$q$), 'P0002', 'an unknown member is refused');
select schema_test.expect_eq((select count(*) from public.payments where "gymId" = 'GYM9401' and "memberId" = 'k1'), 2::bigint,
                             'refused changes moved nothing');

select schema_test.expect_eq(pg_temp.try_as(pg_temp.uid('reception'),
           $q$select public.change_member_id('GYM9401', 'k1', 'k100')$q$), null, 'reception changes the id');
select schema_test.expect_eq((select count(*) from public.members where "gymId" = 'GYM9401' and "id" = 'k1'), 0::bigint, 'old row gone'),
       schema_test.expect_eq((select "idStr" from public.members where "gymId" = 'GYM9401' and "id" = 'k100'), 'k100', 'new row'),
       schema_test.expect_eq((select count(*) from public.payments where "gymId" = 'GYM9401' and "memberId" = 'k100'), 2::bigint, 'invoices moved'),
       schema_test.expect_eq((select count(*) from public.attendance where "gymId" = 'GYM9401' and "memberId" = 'k100'), 1::bigint, 'attendance moved'),
       schema_test.expect_eq((select "nfc_uid" from public.gym_members where "gym_id" = 'GYM9401' and "member_id" = 'k100'), '04AABBCC', 'card kept'),
       schema_test.expect_eq((select count(*) from public.gym_members where "gym_id" = 'GYM9401' and "member_id" = 'k1'), 0::bigint, 'no card holder left behind'),
       schema_test.expect_eq((select count(*) from public.gym_notifications where "gymId" = 'GYM9401' and "memberId" = 'k1'), 0::bigint, 'notifications moved'),
       schema_test.expect_eq((select "due" from public.stats where "gymId" = 'GYM9401' and "id" = 'counts'),
                             '{"totalAmount": 800, "invoices": 1, "members": 1}'::jsonb, 'statistics unchanged by the move'),
       schema_test.expect(pg_temp.opens('9333333333@members.karvello.app', '123456'), 'the member keeps his account');

-- A member account finds its rows through the index of phone digits, however many members
-- the database holds: his invoices and his gyms are read without reading every member.
insert into public.members ("gymId", "id", "name")
select 'GYM9402', 'many-' || i, 'Member ' || i from generate_series(1, 5000) i;
analyze public.members;
begin;
create temp table member_scans as
    select seq_scan from pg_stat_xact_user_tables where relid = 'public.members'::regclass;
select schema_test.act_as(pg_temp.account_of('9333333333@members.karvello.app'));
create temp table member_reads as
    select (select count(*) from public.payments) as invoices, (select count(*) from public.gyms) as gyms;
select schema_test.act_as(pg_temp.uid('ownerB'));
create temp table owner_reads as select (select count(*) from public.gyms) as gyms;
select schema_test.as_admin();
select schema_test.expect_eq((select invoices from member_reads), 2::bigint, 'the member reads his invoices'),
       schema_test.expect_eq((select gyms from member_reads), 1::bigint, 'and his gym'),
       schema_test.expect_eq((select gyms from owner_reads), 1::bigint, 'an owner reads his own gym'),
       schema_test.expect_eq((select seq_scan from pg_stat_xact_user_tables where relid = 'public.members'::regclass)
                                 - (select seq_scan from member_scans), 0::bigint,
                             'neither read goes through every member');
commit;

\o
set client_min_messages = notice;
select schema_test.finish('member accounts');
