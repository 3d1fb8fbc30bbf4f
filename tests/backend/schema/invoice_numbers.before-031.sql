-- Invoices stored before the database issued the numbers: the gym's highest is 40, with gaps.

\set ON_ERROR_STOP on
set client_min_messages = warning;

insert into public.gyms ("gymId", "name", "ownerUid") values ('GYM9601', 'Older Gym', 'nobody');
insert into public.members ("gymId", "id", "name") values ('GYM9601', 'o1', 'Ola');
insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "type", "total", "paid")
values ('9601000000001', 'GYM9601', 1, 'o1', 'Admission', 100, 100),
       ('9601000000002', 'GYM9601', 2, 'o1', 'Renewal', 100, 100),
       ('9601000000040', 'GYM9601', 40, 'o1', 'Renewal', 100, 0);
