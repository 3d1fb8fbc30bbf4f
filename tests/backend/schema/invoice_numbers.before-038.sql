-- Gyms whose record of issued numbers a named number had pushed, as the schema before 038
-- kept it: one to the top of the range (it can issue no number), one beyond 2^53 and one to
-- 10^12, each with the invoices numbered after it.

\set ON_ERROR_STOP on
set client_min_messages = warning;

insert into public.gyms ("gymId", "name", "ownerUid")
values ('GYM9611', 'Jammed Gym', 'nobody'), ('GYM9612', 'Far Gym', 'nobody'), ('GYM9613', 'Beyond Gym', 'nobody');
insert into public.members ("gymId", "id", "name")
values ('GYM9611', 'j1', 'Jo'), ('GYM9612', 'f1', 'Flo'), ('GYM9613', 'b1', 'Bo');
insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "type", "total", "paid")
values ('9611000000001', 'GYM9611', 1, 'j1', 'Admission', 100, 100),
       ('9611000000002', 'GYM9611', 3, 'j1', 'Renewal', 100, 100),
       ('9611000000003', 'GYM9611', 9223372036854775807, 'j1', 'Renewal', 100, 100),
       ('9612000000001', 'GYM9612', 1, 'f1', 'Admission', 100, 100),
       ('9612000000002', 'GYM9612', 1000000000000, 'f1', 'Renewal', 100, 100),
       ('9612000000003', 'GYM9612', null, 'f1', 'Renewal', 100, 100),
       ('9613000000001', 'GYM9613', 4, 'b1', 'Admission', 100, 100),
       ('9613000000002', 'GYM9613', 5, 'b1', 'Renewal', 100, 100),
       ('9613000000003', 'GYM9613', 1152921504606846976, 'b1', 'Renewal', 100, 100),
       ('9613000000004', 'GYM9613', null, 'b1', 'Renewal', 100, 100);
