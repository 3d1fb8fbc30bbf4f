-- Rows an earlier schema let a caller store: amounts that are not numbers (NaN, Infinity)
-- and beyond every bound, beside ordinary ones, in one gym whose statistics took them in.

\set ON_ERROR_STOP on
set client_min_messages = warning;

insert into public.gyms ("gymId", "name", "ownerUid") values ('GYM9301', 'Money Gym', 'nobody');
insert into public.members ("gymId", "id", "name") values ('GYM9301', 'm1', 'Ana'), ('GYM9301', 'm2', 'Ben'),
                                                      ('GYM9301', 'm3', 'Cid'), ('GYM9301', 'm4', 'Dia');
insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "type", "date", "total", "paid", "paymentsHistory")
values ('9301000000001', 'GYM9301', 1, 'm1', 'Admission', (now() at time zone 'UTC')::timestamp, 1000, 'NaN', '[]'),
       ('9301000000002', 'GYM9301', 2, 'm2', 'Admission', (now() at time zone 'UTC')::timestamp, 'Infinity', 500,
        '[{"amount": 500}]'),
       ('9301000000003', 'GYM9301', 3, 'm3', 'Admission', (now() at time zone 'UTC')::timestamp, 1000, 400,
        '[{"amount": 400}]'),
       -- over-paid before any rule said otherwise: stays as it is
       ('9301000000004', 'GYM9301', 4, 'm4', 'Admission', (now() at time zone 'UTC')::timestamp, 100, 300,
        '[{"amount": 300}, {"amount": 1e400}]');
insert into public.settings ("gymId", "id", "gstRate", "enrollmentFee") values ('GYM9301', 'app', 'NaN', 500);
