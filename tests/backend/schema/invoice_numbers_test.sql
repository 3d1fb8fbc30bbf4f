-- Invoice numbers are issued by the database: once issued in a gym a number is never issued
-- again (after its invoice was deleted, alone or with its member, or by another desk), and a
-- new invoice takes the number after the highest ever issued there, whoever inserts it.
\set ON_ERROR_STOP on
set client_min_messages = warning;

create temp table who as
select (select id from auth.users where email = 'owner@numbers.test') as owner,
       (select id from auth.users where email = 'desk@numbers.test') as desk,
       (select id from auth.users where email = 'coach@numbers.test') as coach;
grant select on who to public;
create function pg_temp.number_of(invoice_id text) returns bigint language sql as $$
    select "invoiceNo" from public.payments where "id" = invoice_id
$$;

-- Two desks at once (their inserts ran before this file): every invoice has its own number,
-- the numbers run on without a gap, and the desk that waited took the number after the
-- other's.
select schema_test.expect_eq((select count(*) from public.payments where "gymId" = 'GYM9602'), 122::bigint,
                             'both desks'' invoices are stored');
select schema_test.expect_eq((select count(distinct "invoiceNo") from public.payments where "gymId" = 'GYM9602'),
                             122::bigint, 'no number was given twice');
select schema_test.expect_eq((select min("invoiceNo") || '..' || max("invoiceNo") from public.payments
                               where "gymId" = 'GYM9602'), '1..122', 'the numbers run on from 1');
select schema_test.expect_eq(pg_temp.number_of('2999'), pg_temp.number_of('1999') + 1,
                             'the desk that waited took the next number');

-- Numbers stored before the database issued them: the next follows the highest of them.
insert into public.payments ("id", "gymId", "memberId", "type", "total", "paid")
values ('9601000000041', 'GYM9601', 'o1', 'Renewal', 100, 0);
select schema_test.expect_eq(pg_temp.number_of('9601000000041'), 41::bigint, 'after the highest stored before');

-- A deleted invoice's number is not issued again: neither the number guessed by a desk that
-- signed in again, nor after the invoice went with its member.
begin;
select schema_test.act_as((select owner from who));
insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "type", "total", "paid")
values ('3001', 'GYM9602', null, 'c9', 'Admission', 100, 0);
delete from public.payments where "id" = '3001';
insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "type", "total", "paid")
values ('3002', 'GYM9602', 123, 'c9', 'Admission', 100, 0);
delete from public.members where "gymId" = 'GYM9602' and "id" = 'c9';
insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "type", "total", "paid")
values ('3003', 'GYM9602', 124, 'c2', 'Admission', 100, 0);
commit;
select schema_test.expect_eq((select count(*) from public.payments where "id" in ('3001', '3002')), 0::bigint,
                             'the invoices are deleted');
select schema_test.expect_eq(pg_temp.number_of('3003'), 125::bigint,
                             'neither a deleted invoice''s number nor that of one deleted with its member');

-- A number above the highest is kept, and another desk's next one follows it.
begin;
select schema_test.act_as((select desk from who));
insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "type", "total", "paid")
values ('3004', 'GYM9602', 500, 'c2', 'Renewal', 100, 0);
commit;
begin;
select schema_test.act_as((select owner from who));
insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "type", "total", "paid")
values ('3005', 'GYM9602', 126, 'c2', 'Renewal', 100, 0);
commit;
select schema_test.expect_eq(pg_temp.number_of('3004') || ' ' || pg_temp.number_of('3005'), '500 501',
                             'a higher number is kept and the other desk follows it');

-- A trainer's admission invoice of the member he adds is numbered as a desk's; he never
-- reads the record itself.
begin;
select schema_test.act_as((select coach from who));
insert into public.members ("gymId", "id", "name", "phone", "plan")
values ('GYM9602', 't1', 'Tia', '9700000021', 'Monthly');
insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "type", "total", "paid")
values ('3006', 'GYM9602', 1, 't1', 'Admission', 100, 100);
commit;
select schema_test.expect_eq(pg_temp.number_of('3006'), 502::bigint, 'a trainer''s admission invoice');
do $$
declare
    caller text;
begin
    foreach caller in array array['owner', 'coach'] loop
        begin
            perform schema_test.act_as(case caller when 'owner' then (select owner from who)
                                                   else (select coach from who) end);
            perform 1 from private.invoice_numbers;
            perform schema_test.expect(false, caller || ' read the record of issued numbers');
        exception when insufficient_privilege then
            perform schema_test.as_admin();
        end;
        begin
            perform schema_test.act_as(case caller when 'owner' then (select owner from who)
                                                   else (select coach from who) end);
            update private.invoice_numbers set "highest" = 0;
            perform schema_test.expect(false, caller || ' changed the record of issued numbers');
        exception when insufficient_privilege then
            perform schema_test.as_admin();
        end;
    end loop;
end
$$;

-- An upsert over a stored invoice is an update: it keeps the number and issues none.
begin;
select schema_test.act_as((select owner from who));
insert into public.payments as p ("id", "gymId", "invoiceNo", "memberId", "type", "total", "paid")
values ('3005', 'GYM9602', 501, 'c2', 'Renewal', 120, 0)
on conflict ("id") do update set "invoiceNo" = excluded."invoiceNo", "total" = excluded."total";
insert into public.payments as p ("id", "gymId", "memberId", "type", "total", "paid")
values ('3004', 'GYM9602', 'c2', 'Renewal', 130, 0)
on conflict ("id") do update set "total" = excluded."total";
commit;
select schema_test.expect_eq((select "invoiceNo" || ' ' || "total" from public.payments where "id" = '3005'),
                             '501 120', 'an upsert with its number keeps it');
select schema_test.expect_eq((select "invoiceNo" || ' ' || "total" from public.payments where "id" = '3004'),
                             '500 130', 'an upsert without its number keeps it');

-- The functions that insert invoices are numbered the same way.
begin;
select schema_test.act_as((select desk from who));
select public.add_extra_invoice('GYM9602', '{"id": "3007", "memberId": "c2", "type": "extra", "extraSession": "Yoga",
                                             "invoiceNo": 7, "total": 800, "paid": 0}', '{}');
select public.renew_member('GYM9602', 'c1', (select jsonb_build_object('plan', "plan", 'startDate', "startDate",
                                                                      'endDate', "endDate")
                                               from public.members where "gymId" = 'GYM9602' and "id" = 'c1'),
                           '{"plan": "Monthly"}', '{"id": "3008", "memberId": "c1", "type": "Renewal",
                                                    "total": 100, "paid": 0}');
commit;
select schema_test.expect_eq(pg_temp.number_of('3007') || ' ' || pg_temp.number_of('3008'), '503 504',
                             'an extras invoice and a renewal of the functions');

-- A number an update raises counts as issued.
update public.payments set "invoiceNo" = 900 where "id" = '3007';
begin;
select schema_test.act_as((select owner from who));
insert into public.payments ("id", "gymId", "memberId", "type", "total", "paid")
values ('3009', 'GYM9602', 'c2', 'Renewal', 100, 0);
commit;
select schema_test.expect_eq(pg_temp.number_of('3009'), 901::bigint, 'after a number an update raised');

-- Each gym has numbers of its own.
begin;
select schema_test.act_as((select owner from who));
insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "type", "total", "paid")
values ('3010', 'GYM9603', 42, 'c1', 'Admission', 100, 0),
       ('3011', 'GYM9603', null, 'c1', 'Renewal', 100, 0);
commit;
select schema_test.expect_eq(pg_temp.number_of('3010') || ' ' || pg_temp.number_of('3011'), '42 43',
                             'another gym''s numbers');

set client_min_messages = notice;
select schema_test.finish('invoice numbers');
