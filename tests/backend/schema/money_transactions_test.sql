-- Money writes are stored whole with their activity-log row, or not at all: a payment over the
-- invoice version the desk saw, an admission (member, invoice, log), a renewal and a deletion;
-- a key sent again is answered with its write, and a key given up refuses the late write.

\set ON_ERROR_STOP on
set client_min_messages = warning;

create temp table ids (name text primary key, uid uuid);
insert into ids values ('owner', schema_test.account('owner@money.test')),
                       ('trainer', schema_test.account('coach@money.test'));
grant select on ids to public;

create function pg_temp.uid(who text) returns uuid
language sql stable as $$ select uid from ids where name = who $$;

-- The answer of one call made as an account, or the error's state and constraint.
create function pg_temp.call_as(who text, statement text) returns text
language plpgsql as $$
declare
    answer text;
    state text;
    name text;
begin
    perform schema_test.act_as(pg_temp.uid(who));
    begin
        execute statement into answer;
    exception when others then
        get stacked diagnostics state = returned_sqlstate, name = constraint_name;
        perform schema_test.as_admin();
        return state || coalesce(' ' || nullif(name, ''), '');
    end;
    perform schema_test.as_admin();
    return answer;
end
$$;

create function pg_temp.logs(act text) returns bigint
language sql as $$ select count(*) from public.logs where "gymId" = 'GYM9601' and "action" = act $$;

create function pg_temp.version(invoice text) returns bigint
language sql as $$ select "rowVersion" from public.payments where "gymId" = 'GYM9601' and "id" = invoice $$;

insert into public.gyms ("gymId", "name", "ownerUid") values ('GYM9601', 'Money Gym', pg_temp.uid('owner')::text);
insert into public.staff ("id", "gymId", "name", "email", "role", "staffType")
values ('s-tr', 'GYM9601', 'Tom', 'coach@money.test', 'trainer', 'trainer');
insert into public.members ("gymId", "id", "name", "phone", "plan") values
    ('GYM9601', 'm1', 'Asha', '9600000001', 'Monthly');
insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "type", "total", "paid") values
    ('9601000000001', 'GYM9601', 1, 'm1', 'Admission', 1000, 0);

-- 1. A payment over the version the desk saw is stored with its log row.
select schema_test.expect_eq(pg_temp.call_as('owner', format(
    $q$select public.record_payment('GYM9601', '9601000000001', %s,
        '{"paid": 300, "type": "Due", "paymentsHistory": [{"amount": 300, "key": "pay-1"}], "writeKey": "pay-1"}',
        '{"action": "ADD_PAYMENT", "target": "PAYMENT", "targetId": "1", "meta": {"amount": 300},
          "operator": {"name": "Owner"}, "createdAt": "2026-12-17T10:00:00"}') ->> 'applied'$q$,
    pg_temp.version('9601000000001'))), 'true', 'the payment is applied');
select schema_test.expect_eq((select "paid" from public.payments where "id" = '9601000000001'), 300::numeric,
                             'paid is stored');
select schema_test.expect_eq((select "meta" ->> 'amount' from public.logs where "action" = 'ADD_PAYMENT'), '300',
                             'and its log row, as the desk made it');
select schema_test.expect_eq((select "gymId" from public.logs where "action" = 'ADD_PAYMENT'), 'GYM9601',
                             'in the gym of the call');

-- 2. Over a version that is no longer the stored one: nothing stored, the invoice answered.
select schema_test.expect_eq(pg_temp.call_as('owner', format(
    $q$select (public.record_payment('GYM9601', '9601000000001', %s, '{"paid": 500, "writeKey": "pay-2"}',
        '{"action": "ADD_PAYMENT"}') - 'invoice')::text || (public.record_payment('GYM9601', '9601000000001', %s,
        '{"paid": 500, "writeKey": "pay-2b"}', null) -> 'invoice' ->> 'paid')$q$,
    pg_temp.version('9601000000001') - 1, pg_temp.version('9601000000001') - 1)),
    '{"applied": false, "repeated": false}300', 'a payment over an older version is not applied');
select schema_test.expect_eq(pg_temp.logs('ADD_PAYMENT'), 1::bigint, 'and logs nothing');
select schema_test.expect_eq(pg_temp.call_as('owner',
    $q$select public.settle_write_key('GYM9601', 'pay-2', 'payments')::text$q$), '{"stored": false}',
    'its key recorded nothing');

-- 3. The same payment sent again after its answer was lost: answered with what it stored.
select schema_test.expect_eq(pg_temp.call_as('owner', format(
    $q$select public.record_payment('GYM9601', '9601000000001', %s, '{"paid": 600, "writeKey": "pay-1"}',
        '{"action": "ADD_PAYMENT"}') - 'invoice'$q$, pg_temp.version('9601000000001'))),
    '{"applied": false, "repeated": true}', 'a key stored already is answered as repeated');
select schema_test.expect_eq((select "paid" from public.payments where "id" = '9601000000001'), 300::numeric,
                             'the payment is stored once');
select schema_test.expect_eq(pg_temp.logs('ADD_PAYMENT'), 1::bigint, 'and logged once');

-- 4. A payment whose look-up answered "not stored" before it arrived is refused whole.
select schema_test.expect_eq(pg_temp.call_as('owner',
    $q$select public.settle_write_key('GYM9601', 'pay-late', 'payments')::text$q$), '{"stored": false}',
    'the look-up gives the key up');
select schema_test.expect_eq(pg_temp.call_as('owner', format(
    $q$select public.record_payment('GYM9601', '9601000000001', %s, '{"paid": 400, "writeKey": "pay-late"}',
        '{"action": "ADD_PAYMENT"}')$q$, pg_temp.version('9601000000001'))),
    '23505 write_keys_void', 'the late payment is refused');
select schema_test.expect_eq(pg_temp.logs('ADD_PAYMENT'), 1::bigint, 'and leaves no log row');
select schema_test.expect_eq(pg_temp.call_as('trainer', format(
    $q$select public.record_payment('GYM9601', '9601000000001', %s, '{"paid": 1000}', null)$q$,
    pg_temp.version('9601000000001'))), '42501', 'a trainer records no payment');

-- 5. An admission is stored whole: member, invoice and log row.
select schema_test.expect_eq(pg_temp.call_as('owner',
    $q$select public.admit_member('GYM9601', '{"id": "m2", "name": "Bala", "phone": "9600000002", "writeKey": "adm-1"}',
        '{"id": "9601000000002", "invoiceNo": 2, "memberId": "m2", "type": "Admission", "total": 1000, "paid": 1000,
          "writeKey": "adm-1"}', '{"action": "New_Member_Added", "target": "MEMBER", "targetId": "m2"}')
        -> 'invoice' ->> 'paid'$q$), '1000', 'the admission is stored');
select schema_test.expect_eq(pg_temp.logs('New_Member_Added'), 1::bigint, 'with its log row');
select schema_test.expect_eq(pg_temp.call_as('owner',
    $q$select public.admit_member('GYM9601', '{"id": "m3", "name": "Chitra", "phone": "9600000003", "writeKey": "adm-2"}',
        '{"id": "9601000000002", "memberId": "m3", "type": "Admission", "total": 1000, "paid": 1000,
          "writeKey": "adm-2"}', '{"action": "New_Member_Added", "target": "MEMBER", "targetId": "m3"}')$q$),
    '23505 payments_pkey', 'an admission whose invoice cannot be stored (its id is taken) is refused');
select schema_test.expect_eq((select count(*) from public.members where "gymId" = 'GYM9601' and "id" = 'm3'),
                             0::bigint, 'without its member');
select schema_test.expect_eq(pg_temp.logs('New_Member_Added'), 1::bigint, 'or a log row');
select schema_test.expect_eq(pg_temp.call_as('owner',
    $q$select public.admit_member('GYM9601', '{"id": "m2", "name": "Bala", "phone": "9600000002", "writeKey": "adm-1"}',
        '{"id": "9601000000009", "invoiceNo": 9, "memberId": "m2", "type": "Admission", "total": 1000, "paid": 1000,
          "writeKey": "adm-1"}', '{"action": "New_Member_Added"}') #>> '{invoice,id}'$q$),
    '9601000000002', 'sent again, it is answered with the invoice it stored');
select schema_test.expect_eq(pg_temp.logs('New_Member_Added'), 1::bigint, 'and logged once');
select schema_test.expect_eq(pg_temp.call_as('owner',
    $q$select public.settle_write_key('GYM9601', 'adm-3', 'members')::text$q$), '{"stored": false}',
    'a look-up of an admission not stored gives its key up');
select schema_test.expect_eq(pg_temp.call_as('owner',
    $q$select public.admit_member('GYM9601', '{"id": "m4", "name": "Deepa", "phone": "9600000004", "writeKey": "adm-3"}',
        '{"id": "9601000000004", "invoiceNo": 4, "memberId": "m4", "type": "Admission", "total": 1000, "paid": 0,
          "writeKey": "adm-3"}', null)$q$), '23505 write_keys_void', 'so the admission arriving late is refused');
select schema_test.expect_eq((select count(*) from public.members where "gymId" = 'GYM9601' and "id" = 'm4'),
                             0::bigint, 'and nothing of it stays');
select schema_test.expect_eq(pg_temp.call_as('trainer',
    $q$select public.admit_member('GYM9601', '{"id": "m5", "name": "Esha", "phone": "9600000005", "writeKey": "adm-1"}',
        '{"id": "9601000000005", "invoiceNo": 5, "memberId": "m5", "type": "Admission", "total": 800, "paid": 800,
          "writeKey": "adm-1"}', '{"action": "New_Member_Added"}') ->> 'repeated'$q$),
    'false', 'a trainer admits a member, his key of the desk''s text his own');
select schema_test.expect_eq(pg_temp.call_as('owner',
    $q$select public.admit_member('GYM9601', '{"id": "m6", "name": "Farah", "writeKey": "adm-6"}',
        '{"id": "9601000000006", "invoiceNo": 6, "memberId": "m5", "type": "Admission", "total": 800}', null)$q$),
    '22023', 'an invoice of another member');
select schema_test.expect_eq(pg_temp.call_as('owner',
    $q$select public.admit_member('GYM9601', '{"id": "m7", "name": "Gita", "writeKey": "adm-7"}', null,
        '[1]')$q$), '22023', 'a log row that is no object refuses the admission');
select schema_test.expect_eq((select count(*) from public.members where "gymId" = 'GYM9601' and "id" = 'm7'),
                             0::bigint, 'whole');

-- 6. A renewal and a deletion store their log rows with them.
select schema_test.expect_eq(pg_temp.call_as('owner',
    $q$select public.renew_member('GYM9601', 'm2', '{}', '{"plan": "Quarterly"}',
        '{"id": "9601000000010", "invoiceNo": 10, "memberId": "m2", "type": "Renewal", "total": 2700, "paid": 100,
          "writeKey": "ren-1"}', '{"action": "RENEW_MEMBER", "meta": {"plan": "Quarterly", "paid": 100}}')
        ->> 'repeated'$q$), 'false', 'a renewal');
select schema_test.expect_eq(pg_temp.logs('RENEW_MEMBER'), 1::bigint, 'is logged with it');
select schema_test.expect_eq(pg_temp.call_as('owner',
    $q$select public.delete_invoice('GYM9601', '9601000000010', null, 'del-1', null, null,
        '{"action": "DELETE_INVOICE_ROLLBACK", "targetId": "9601000000010"}') ->> 'repeated'$q$),
    'false', 'a deletion');
select schema_test.expect_eq(pg_temp.logs('DELETE_INVOICE_ROLLBACK'), 1::bigint, 'is logged with it');

-- 7. A change writes the columns it names and keeps every other one; a change that also names
--    what is no column to change (the invoice's id, a key of no column) writes the same.
insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "memberName", "type", "plan", "total", "paid")
values ('9601000000020', 'GYM9601', 20, 'm1', 'Asha', 'Renewal', 'Monthly', 900, 0);
create temp table numbers as select "id", "invoiceNo" from public.payments where "id" = '9601000000020';
create function pg_temp.number(invoice text) returns bigint
language sql as $$ select "invoiceNo" from numbers where "id" = invoice $$;
select schema_test.expect_eq(pg_temp.call_as('owner', format(
    $q$select public.record_payment('GYM9601', '9601000000020', %s, '{"paid": 100, "paymentMode": "UPI"}', null)
        -> 'invoice' ->> 'paid'$q$, pg_temp.version('9601000000020'))), '100', 'a payment naming two columns');
select schema_test.expect_eq((select concat_ws('|', "memberName", "type", "plan", "total", "paymentMode", "invoiceNo")
                                from public.payments where "id" = '9601000000020'),
                             'Asha|Renewal|Monthly|900|UPI|' || pg_temp.number('9601000000020'),
                             'keeps the columns it does not name');
select schema_test.expect_eq(pg_temp.call_as('owner', format(
    $q$select public.record_payment('GYM9601', '9601000000020', %s,
        '{"id": "9601000000099", "gymId": "GYM0000", "paid": 200, "notAColumn": 1}', null) -> 'invoice' ->> 'paid'$q$,
    pg_temp.version('9601000000020'))), '200', 'a change naming what is no column to change');
select schema_test.expect_eq((select concat_ws('|', "id", "gymId", "memberName", "paymentMode")
                                from public.payments where "invoiceNo" = pg_temp.number('9601000000020')
                                                       and "memberId" = 'm1'),
                             '9601000000020|GYM9601|Asha|UPI', 'writes only the columns it may');
select schema_test.expect_eq(pg_temp.call_as('owner', format(
    $q$select public.record_payment('GYM9601', '9601000000020', %s, '{"notAColumn": 1}', null)$q$,
    pg_temp.version('9601000000020'))), '22023', 'a change naming no column is refused');

set client_min_messages = notice;
select schema_test.finish('money transactions');
