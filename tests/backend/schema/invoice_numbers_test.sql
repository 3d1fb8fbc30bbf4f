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

create function pg_temp.uid(caller text) returns uuid language sql stable as $$
    select case caller when 'owner' then w.owner when 'desk' then w.desk when 'coach' then w.coach end from who w
$$;
-- One statement run as an account ("admin": as the database's administrator, no account):
-- 'ok', or the SQLSTATE it failed with.
create function pg_temp.outcome(caller text, statement text) returns text
language plpgsql as $$
declare
    state text;
begin
    begin
        if caller <> 'admin' then
            perform schema_test.act_as(pg_temp.uid(caller));
        end if;
        execute statement;
    exception when others then
        state := sqlstate;
    end;
    perform schema_test.as_admin();
    return coalesce(state, 'ok');
end
$$;
create function pg_temp.seen(member text) returns text language sql as $$
    select jsonb_build_object('plan', "plan", 'startDate', "startDate", 'endDate', "endDate")::text
      from public.members where "gymId" = 'GYM9602' and "id" = member
$$;
insert into public.members ("gymId", "id", "name", "phone", "plan")
values ('GYM9602', 't1', 'Tia', '9700000021', 'Monthly'),
       ('GYM9602', 't9', 'Tom', '9700000029', 'Monthly');

-- A number a writer names for a new invoice is not taken, whoever names it and whichever way
-- the invoice is added: the gym's next number is issued, one after the other, and the desk's
-- next invoice follows them.
create temp table named_cases (n serial, who text, statement text);
insert into named_cases (who, statement) values
('owner', $q$insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "type", "total", "paid")
             values ('n01', 'GYM9602', 9223372036854775807, 'c2', 'Renewal', 100, 0)$q$),
('desk', $q$insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "type", "total", "paid")
            values ('n02', 'GYM9602', 1000000000000, 'c2', 'Renewal', 100, 0)$q$),
('desk', $q$insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "type", "total", "paid")
            values ('n03', 'GYM9602', -1, 'c2', 'Renewal', 100, 0)$q$),
('coach', $q$insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "type", "total", "paid")
             values ('n04', 'GYM9602', 9223372036854775807, 't1', 'Admission', 100, 100)$q$),
('coach', $q$select public.admit_member('GYM9602', '{"id": "t2", "name": "Tess", "phone": "9700000022"}',
                                        '{"id": "n05", "memberId": "t2", "type": "Admission", "invoiceNo": 1000000000000,
                                          "total": 100, "paid": 100}')$q$),
('desk', $q$select public.admit_member('GYM9602', '{"id": "t3", "name": "Tara", "phone": "9700000023"}',
                                       '{"id": "n06", "memberId": "t3", "type": "Admission", "invoiceNo": 500,
                                         "total": 100, "paid": 0}')$q$),
('owner', $q$insert into public.payments as p ("id", "gymId", "invoiceNo", "memberId", "type", "total", "paid")
             values ('n07', 'GYM9602', 1000000000000, 'c2', 'Renewal', 100, 0)
             on conflict ("id") do update set "invoiceNo" = excluded."invoiceNo", "total" = excluded."total"$q$),
('desk', $q$select public.renew_member('GYM9602', 'c1', pg_temp.seen('c1')::jsonb, '{"plan": "Monthly"}',
                                       '{"id": "n08", "memberId": "c1", "type": "Renewal", "invoiceNo": 1000000000000,
                                         "total": 100, "paid": 0}')$q$),
('desk', $q$select public.add_extra_invoice('GYM9602', '{"id": "n09", "memberId": "c2", "type": "extra",
                                                         "extraSession": "Yoga", "invoiceNo": 9223372036854775807,
                                                         "total": 800, "paid": 0}', '{}')$q$),
('owner', $q$insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "type", "total", "paid")
             values ('n10', 'GYM9602', 1000000000000, 'c2', 'Renewal', 100, 0),
                    ('n11', 'GYM9602', 1000000000001, 'c2', 'Renewal', 100, 0)$q$),
('desk', $q$insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "type", "total", "paid")
            values ('n12', 'GYM9602', 1, 'c2', 'Renewal', 100, 0)$q$),
('desk', $q$insert into public.payments ("id", "gymId", "memberId", "type", "total", "paid")
            values ('n13', 'GYM9602', 'c2', 'Renewal', 100, 0)$q$);
select schema_test.expect_eq(pg_temp.outcome(c.who, c.statement), 'ok', 'named case ' || c.n || ' is stored')
  from named_cases c order by c.n;
select schema_test.expect_eq((select string_agg("invoiceNo"::text, ' ' order by "id") from public.payments
                               where "gymId" = 'GYM9602' and "id" like 'n__'),
                             (select string_agg(i::text, ' ') from generate_series(126, 138) i),
                             'the gym''s next numbers, none of the named ones');
select schema_test.expect_eq((select "invoiceNo" from public.payments p
                               where p."id" = (select "id" from private.invoice_numbers r, public.payments q
                                                where r."gymId" = 'GYM9602' and q."gymId" = r."gymId"
                                                  and q."invoiceNo" = r."highest")), 138::bigint,
                             'the record holds the last number issued');

-- A stored invoice keeps its number and its gym: an update naming its own number passes,
-- one naming another (or none), a move to another gym of the same owner, or of its member,
-- is refused, whoever sends it and however.
create temp table kept_cases (n serial, who text, statement text, want text);
insert into kept_cases (who, statement, want) values
('owner', $q$update public.payments set "invoiceNo" = 1 where "id" = '3003'$q$, '428C9'),
('desk', $q$update public.payments set "invoiceNo" = 9223372036854775807 where "id" = '3003'$q$, '428C9'),
('desk', $q$update public.payments set "invoiceNo" = null where "id" = '3003'$q$, '428C9'),
('admin', $q$update public.payments set "invoiceNo" = 2000 where "id" = '3003'$q$, '428C9'),
('coach', $q$update public.payments set "invoiceNo" = 2000 where "id" = '3003'$q$, 'ok'),
('desk', $q$update public.payments set "invoiceNo" = 125, "total" = 150 where "id" = '3003'$q$, 'ok'),
('owner', $q$insert into public.payments as p ("id", "gymId", "invoiceNo", "memberId", "type", "total", "paid")
             values ('3003', 'GYM9602', 1000000000000, 'c2', 'Admission', 100, 0)
             on conflict ("id") do update set "invoiceNo" = excluded."invoiceNo", "total" = excluded."total"$q$, '428C9'),
('owner', $q$insert into public.payments as p ("id", "gymId", "invoiceNo", "memberId", "type", "total", "paid")
             values ('3003', 'GYM9602', 125, 'c2', 'Admission', 160, 0)
             on conflict ("id") do update set "invoiceNo" = excluded."invoiceNo", "total" = excluded."total"$q$, 'ok'),
('desk', $q$select public.record_payment('GYM9602', '3003', (select "rowVersion" from public.payments where "id" = '3003'),
                                         '{"invoiceNo": 1000000000000, "paid": 10}')$q$, '428C9'),
('desk', $q$select public.record_payment('GYM9602', '3003', (select "rowVersion" from public.payments where "id" = '3003'),
                                         '{"invoiceNo": "125", "paid": 10}')$q$, 'ok'),
('owner', $q$select public.save_invoice_edit('GYM9602', '3003', (select "rowVersion" from public.payments where "id" = '3003'),
                                             '{"invoiceNo": 1, "total": 170}')$q$, '428C9'),
('owner', $q$update public.payments set "gymId" = 'GYM9603' where "id" = '1001'$q$, '23514'),
('owner', $q$insert into public.payments as p ("id", "gymId", "memberId", "type", "total", "paid")
             values ('1001', 'GYM9603', 'c1', 'Renewal', 100, 0)
             on conflict ("id") do update set "gymId" = excluded."gymId"$q$, '23514'),
('owner', $q$update public.members set "gymId" = 'GYM9603' where "gymId" = 'GYM9602' and "id" = 'c2'$q$, '23514'),
('owner', $q$update public.members set "gymId" = 'GYM9603' where "gymId" = 'GYM9602' and "id" = 't9'$q$, '23514'),
('admin', $q$update public.members set "gymId" = 'GYM9603' where "gymId" = 'GYM9602' and "id" = 'c2'$q$, '23514');
select schema_test.expect_eq(pg_temp.outcome(c.who, c.statement), c.want, 'kept case ' || c.n)
  from kept_cases c order by c.n;
select schema_test.expect_eq((select "invoiceNo" || ' ' || "total" || ' ' || "paid" from public.payments where "id" = '3003'),
                             '125 160 10', 'the invoice has its number, and the writes naming it are stored');
select schema_test.expect_eq((select "gymId" || ' ' || "invoiceNo" from public.payments where "id" = '1001'),
                             'GYM9602 ' || pg_temp.number_of('1001'), 'the invoice is in its gym');
select schema_test.expect_eq((select count(*) from public.payments where "gymId" = 'GYM9602'), 136::bigint,
                             'every invoice of the gym stayed');
select schema_test.expect_eq((select count(*) from public.members where "gymId" = 'GYM9603'), 1::bigint,
                             'no member came into the other gym');

-- A new member id within the gym takes his invoices along with their numbers.
create temp table before_id_change as
select "id", "invoiceNo" from public.payments where "gymId" = 'GYM9602' and "memberId" = 'c2';
select schema_test.expect_eq(pg_temp.outcome('desk', $q$select public.change_member_id('GYM9602', 'c2', 'c2b')$q$), 'ok',
                             'the member takes a new id');
select schema_test.expect_eq(pg_temp.outcome('owner', $q$select public.save_member_edit('GYM9602', 'c2b', 'c2c',
                                                           '{"name": "Cyd C"}')$q$), 'ok',
                             'and another, with his details');
select schema_test.expect_eq((select count(*) from public.payments p join before_id_change b using ("id")
                               where p."memberId" = 'c2c' and p."invoiceNo" = b."invoiceNo" and p."gymId" = 'GYM9602'),
                             (select count(*) from before_id_change), 'his invoices follow with their numbers');
select schema_test.expect_eq(pg_temp.outcome('desk', $q$insert into public.payments ("id", "gymId", "memberId", "type", "total", "paid")
                                                          values ('n14', 'GYM9602', 'c2c', 'Renewal', 100, 0)$q$), 'ok',
                             'his next invoice');
select schema_test.expect_eq(pg_temp.number_of('n14'), 139::bigint, 'is numbered on');

-- Nobody of the gym reads or writes the record of issued numbers.
do $$
declare
    caller text;
begin
    foreach caller in array array['owner', 'coach'] loop
        begin
            perform schema_test.act_as(pg_temp.uid(caller));
            perform 1 from private.invoice_numbers;
            perform schema_test.expect(false, caller || ' read the record of issued numbers');
        exception when insufficient_privilege then
            perform schema_test.as_admin();
        end;
        begin
            perform schema_test.act_as(pg_temp.uid(caller));
            update private.invoice_numbers set "highest" = 0;
            perform schema_test.expect(false, caller || ' changed the record of issued numbers');
        exception when insufficient_privilege then
            perform schema_test.as_admin();
        end;
    end loop;
end
$$;

-- Each gym has numbers of its own.
select schema_test.expect_eq(pg_temp.outcome('owner', $q$insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "type", "total", "paid")
                                                           values ('3010', 'GYM9603', 42, 'c1', 'Admission', 100, 0),
                                                                  ('3011', 'GYM9603', null, 'c1', 'Renewal', 100, 0)$q$), 'ok',
                             'invoices of the other gym');
select schema_test.expect_eq(pg_temp.number_of('3010') || ' ' || pg_temp.number_of('3011'), '1 2',
                             'another gym''s numbers');

-- Gyms a named number had pushed before (see invoice_numbers.before-038.sql): one at the top
-- of the range, one beyond 2^53, go on after their highest number below it; the invoices with
-- the larger numbers keep them. One pushed to 10^12 goes on from there.
select schema_test.expect_eq(pg_temp.outcome('admin', format(
           $q$insert into public.payments ("id", "gymId", "memberId", "type", "total", "paid")
              values (%L, %L, %L, 'Renewal', 100, 0)$q$, i, g, m)), 'ok', 'an invoice of ' || g)
  from (values ('3811', 'GYM9611', 'j1'), ('3812', 'GYM9612', 'f1'), ('3813', 'GYM9613', 'b1')) v(i, g, m);
select schema_test.expect_eq(pg_temp.number_of('3811'), 4::bigint, 'the gym that could issue no number goes on');
select schema_test.expect_eq(pg_temp.number_of('3812'), 1000000000002::bigint, 'the gym at 10^12 goes on from there');
select schema_test.expect_eq(pg_temp.number_of('3813'), 6::bigint, 'the gym beyond 2^53 goes on below it');
select schema_test.expect_eq((select string_agg("invoiceNo"::text, ' ' order by "invoiceNo") from public.payments
                               where "gymId" in ('GYM9611', 'GYM9613') and "invoiceNo" > 9007199254740991),
                             '1152921504606846976 1152921504606846977 9223372036854775807',
                             'the invoices with the larger numbers keep them');

-- A number some invoice of the gym carries is passed over, wherever the record stands.
update private.invoice_numbers set "highest" = 3 where "gymId" = 'GYM9613';
select schema_test.expect_eq(pg_temp.outcome('admin', $q$insert into public.payments ("id", "gymId", "memberId", "type", "total", "paid")
                                                          values ('3814', 'GYM9613', 'b1', 'Renewal', 100, 0)$q$), 'ok',
                             'an invoice after the record was set back');
select schema_test.expect_eq(pg_temp.number_of('3814'), 7::bigint, 'past the numbers 4, 5 and 6 its invoices carry');

-- Many invoices of two gyms in one statement: each gym's run on from its highest without a
-- gap, the record holds the last, and the next statement goes on from there.
create temp table before_bulk as
select "gymId", "highest" from private.invoice_numbers where "gymId" in ('GYM9602', 'GYM9603');
grant select on before_bulk to public;
select schema_test.expect_eq(pg_temp.outcome('admin', $q$insert into public.payments ("id", "gymId", "memberId", "type", "total", "paid")
                                                          select 'bulk-' || i, case when i % 3 = 0 then 'GYM9603' else 'GYM9602' end,
                                                                 'c1', 'Renewal', 100, 0
                                                            from generate_series(1, 600) i$q$), 'ok',
                             'six hundred invoices of two gyms in one statement');
select schema_test.expect_eq((select count(distinct p."invoiceNo") || ' from ' || min(p."invoiceNo" - b."highest")
                                     || ' to ' || max(p."invoiceNo" - b."highest")
                                from public.payments p join before_bulk b using ("gymId")
                               where p."id" like 'bulk-%' and p."gymId" = g),
                             want, g || '''s invoices run on from its highest')
  from (values ('GYM9602', '400 from 1 to 400'), ('GYM9603', '200 from 1 to 200')) v(g, want);
select schema_test.expect_eq((select r."highest" - b."highest" from private.invoice_numbers r join before_bulk b using ("gymId")
                               where r."gymId" = g), want, g || '''s record holds the last number issued')
  from (values ('GYM9602', 400::bigint), ('GYM9603', 200::bigint)) v(g, want);
insert into public.payments ("id", "gymId", "memberId", "type", "total", "paid")
values ('bulk-next', 'GYM9602', 'c1', 'Renewal', 100, 0);
select schema_test.expect_eq(pg_temp.number_of('bulk-next') - (select "highest" from before_bulk where "gymId" = 'GYM9602'),
                             401::bigint, 'the next statement goes on after them');

-- A statement writes the gym's record once, after its last invoice: a write per invoice left
-- a version of the record row that every later invoice of the statement walked through, so
-- a statement's time grew with the square of its invoices.
begin;
create temp table record_writes as
select n_tup_upd from pg_stat_xact_user_tables where relid = 'private.invoice_numbers'::regclass;
select schema_test.act_as((select owner from who));
insert into public.payments ("id", "gymId", "memberId", "type", "total", "paid")
select 'once-' || i, 'GYM9603', 'c1', 'Renewal', 100, 0 from generate_series(1, 300) i;
select schema_test.as_admin();
select schema_test.expect_eq((select s.n_tup_upd - w.n_tup_upd from pg_stat_xact_user_tables s, record_writes w
                               where s.relid = 'private.invoice_numbers'::regclass), 1::bigint,
                             'three hundred invoices wrote the gym''s record once');
commit;

-- New gym ids go on after the gyms numbered in sequence, not after a gym an owner made with a
-- number beyond them.
select schema_test.expect_eq(pg_temp.outcome('owner', format(
           $q$insert into public.gyms ("gymId", "name", "ownerUid") values (%L, 'Far', auth.uid()::text)$q$, g)),
           'ok', 'a gym ' || g)
  from unnest(array['GYM9223372036854775807', 'GYM' || repeat('9', 30)]) g;
select schema_test.expect_eq(pg_temp.outcome('coach', $q$select public.highest_gym_number()$q$), 'ok',
                             'the highest gym number is answered');
begin;
select schema_test.act_as((select coach from who));
select schema_test.expect_eq(public.highest_gym_number(), 9613::bigint, 'after the gyms numbered in sequence');
commit;

set client_min_messages = notice;
select schema_test.finish('invoice numbers');
