-- Amounts an earlier schema stored that were no finite amount of money: after the migration
-- they read as no amount, the gym's statistics hold no NaN and agree with a full recompute,
-- and ordinary rows (an over-paid one among them) are as they were.

\set ON_ERROR_STOP on
set client_min_messages = warning;

create temp table ids (name text primary key, uid uuid);
insert into ids values ('owner', schema_test.account('owner@money.test'));
grant select on ids to public;
update public.gyms set "ownerUid" = (select uid from ids)::text where "gymId" = 'GYM9301';

select schema_test.expect_eq((select "paid" from public.payments where "id" = '9301000000001'), null::numeric,
                             'a NaN paid amount reads as none');
select schema_test.expect_eq((select "remaining" from public.payments where "id" = '9301000000001'), null::numeric,
                             'the due worked out from it is none either');
select schema_test.expect_eq((select "total" from public.payments where "id" = '9301000000002'), null::numeric,
                             'an infinite total reads as none');
select schema_test.expect_eq((select array["total", "paid", "remaining"] from public.payments where "id" = '9301000000003'),
                             array[1000, 400, 600]::numeric[], 'an ordinary invoice stays as it was');
select schema_test.expect_eq((select array["total", "paid"] from public.payments where "id" = '9301000000004'),
                             array[100, 300]::numeric[], 'an invoice over-paid before stays as it was');
select schema_test.expect_eq((select array["gstRate", "enrollmentFee"] from public.settings where "gymId" = 'GYM9301'),
                             array[null, 500]::numeric[], 'a NaN tax rate reads as none, the fee stays');

-- the statistics as the writes kept them, then as a full recompute makes them
create temp table kept as
select s."collection", s."totalRevenue", s."thisMonth", s."due", s."yearly", s."byPlan"
  from public.stats s where s."gymId" = 'GYM9301' and s."id" = 'counts';
select schema_test.expect_eq((select "totalRevenue" from kept), 1200::numeric,
                             'revenue counts the paid amounts that are amounts, and no history entry beyond the bound');
select schema_test.expect_eq((select "collection" from kept), 1200::numeric, 'today''s collection');
select schema_test.expect_eq((select ("due" ->> 'totalAmount')::numeric from kept), 600::numeric, 'the dues');

begin;
select schema_test.act_as((select uid from ids));
select schema_test.expect_eq((public.get_realtime_dashboard_stats('GYM9301', 'UTC') ->> 'todayRevenue')::numeric,
                             1200::numeric, 'today''s revenue on the dashboard');
delete from public.payments where "id" = '9301000000003';
select schema_test.expect_eq((public.get_realtime_dashboard_stats('GYM9301', 'UTC') ->> 'todayRevenue')::numeric,
                             800::numeric, 'today''s revenue after an invoice of today went');
select schema_test.as_admin();
rollback;

select private.refresh_counts('GYM9301');
select schema_test.expect_eq(
    (select row(s."collection", s."totalRevenue", s."thisMonth", s."due", s."yearly", s."byPlan")::text
       from public.stats s where s."gymId" = 'GYM9301' and s."id" = 'counts'),
    (select row(k."collection", k."totalRevenue", k."thisMonth", k."due", k."yearly", k."byPlan")::text from kept k),
    'the statistics the migration left are those a full recompute makes');

-- A payment brings an invoice of a decimal total up to that total, not beyond it.
begin;
update public.payments set "total" = 99.40, "paid" = 0 where "id" = '9301000000003';
update public.payments set "paid" = 99.40 where "id" = '9301000000003';
select schema_test.expect_eq((select "paid" from public.payments where "id" = '9301000000003'), 99.40::numeric,
                             'an invoice of 99.40 paid in full');
do $$
begin
    update public.payments set "paid" = 99.41 where "id" = '9301000000003';
    perform schema_test.expect(false, 'a cent beyond a decimal total is refused');
exception when sqlstate '23514' then
    null;
end
$$;
rollback;

set client_min_messages = notice;
select schema_test.finish('finite money');
