-- A gym with two desks (its owner and its reception) and a trainer, and members to bill.
\set ON_ERROR_STOP on
select schema_test.account('owner@numbers.test'), schema_test.account('desk@numbers.test'),
       schema_test.account('coach@numbers.test');
insert into public.gyms ("gymId", "name", "ownerUid")
values ('GYM9602', 'Numbers Gym', (select id::text from auth.users where email = 'owner@numbers.test')),
       ('GYM9603', 'Second Gym', (select id::text from auth.users where email = 'owner@numbers.test'));
insert into public.staff ("id", "gymId", "name", "email", "role", "staffType")
values ('s-desk', 'GYM9602', 'Dee', 'desk@numbers.test', 'reception', 'admin_like'),
       ('s-coach', 'GYM9602', 'Cole', 'coach@numbers.test', 'trainer', 'trainer');
insert into public.members ("gymId", "id", "name", "phone", "plan", "endDate")
values ('GYM9602', 'c1', 'Cara', '9700000001', 'Monthly', now() + interval '30 days'),
       ('GYM9602', 'c2', 'Cyd', '9700000002', 'Monthly', now() + interval '30 days'),
       ('GYM9602', 'c9', 'Nina', '9700000009', 'Monthly', now() + interval '30 days'),
       ('GYM9603', 'c1', 'Sol', '9700000011', 'Monthly', now() + interval '30 days');
