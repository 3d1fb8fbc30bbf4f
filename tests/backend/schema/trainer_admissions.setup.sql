-- A trainer's new member, whose admission invoice two requests of the trainer will add at the
-- same moment.
\set ON_ERROR_STOP on
select schema_test.account('owner@admissions.test'), schema_test.account('coach@admissions.test');
insert into public.gyms ("gymId", "name", "ownerUid")
values ('GYM9501', 'Admissions Gym', (select id::text from auth.users where email = 'owner@admissions.test'));
insert into public.staff ("id", "gymId", "name", "email", "role", "staffType")
values ('s-tr', 'GYM9501', 'Tom', 'coach@admissions.test', 'trainer', 'trainer');
begin;
select schema_test.act_as((select id from auth.users where email = 'coach@admissions.test'));
insert into public.members ("gymId", "id", "name", "phone", "plan", "endDate")
values ('GYM9501', 'n1', 'Neha', '9600000001', 'Monthly', now() + interval '30 days');
commit;
