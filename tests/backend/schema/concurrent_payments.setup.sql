-- Two clients will write invoices of one gym at the same moment.
\set ON_ERROR_STOP on
select schema_test.account('owner@concurrent.test');
begin;
select schema_test.act_as((select id from auth.users where email = 'owner@concurrent.test'));
insert into public.gyms ("gymId", "name", "ownerUid") values ('GYM9301', 'Busy Gym', auth.uid()::text);
insert into public.members ("gymId", "id", "name", "endDate") values ('GYM9301', 'c1', 'Cara', now() + interval '30 days');
commit;
