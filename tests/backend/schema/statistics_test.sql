-- A scripted day of one gym, written as its owner through the API roles: admissions,
-- a renewal, a payment that clears a due, an extra invoice, a member deletion. The
-- statistics rows, the dashboard figures and today's notifications must follow.

\set ON_ERROR_STOP on
set client_min_messages = warning;

create temp table ids (name text primary key, uid uuid);
insert into ids values ('owner', schema_test.account('owner@stats.test')),
                       ('other', schema_test.account('owner@elsewhere.test'));
grant select on ids to public;

-- "today" in the gym's zone, and date-time texts around it
create temp table clock as
select (now() at time zone 'Asia/Kolkata')::date as today;
grant select on clock to public;
create function pg_temp.at(days int, tod text default '10:00:00') returns timestamp
language sql stable as $$ select (select today from clock) + days + tod::time $$;

begin;
select schema_test.act_as((select uid from ids where name = 'owner'));
insert into public.gyms ("gymId", "name", "ownerUid") values ('GYM9201', 'Stats Gym', auth.uid()::text);
select public.get_realtime_dashboard_stats('GYM9201', 'Asia/Kolkata');

-- Admissions of today (a1 pays part; a2 is VIP; a4..a5 end soon; a6 will be deleted;
-- a7 left; a8 expired three days ago) and one of last month (a3).
insert into public.members ("gymId", "id", "name", "phone", "plan", "vip", "blocked", "markedOut",
                            "birthdate", "startDate", "endDate", "createdAt", "updatedAt")
values ('GYM9201', 'a1', 'Asha', '9300000001', 'Monthly', false, false, false, null, pg_temp.at(0), pg_temp.at(30), pg_temp.at(0), pg_temp.at(0)),
       ('GYM9201', 'a2', 'Bala', '9300000002', 'Monthly', true, false, false, ((select today from clock) - interval '30 years')::date, pg_temp.at(0), null, pg_temp.at(0), pg_temp.at(0)),
       ('GYM9201', 'a3', 'Chitra', '9300000003', 'Monthly', false, false, false, null, pg_temp.at(-45), pg_temp.at(-1), pg_temp.at(-45), pg_temp.at(-45)),
       ('GYM9201', 'a4', 'Dev', '9300000004', 'Monthly', false, false, false, null, pg_temp.at(0), pg_temp.at(5), pg_temp.at(0), pg_temp.at(0)),
       ('GYM9201', 'a5', 'Esha', '9300000005', 'Monthly', false, false, false, null, pg_temp.at(-30), pg_temp.at(0, '08:00'), pg_temp.at(-30), pg_temp.at(-30)),
       ('GYM9201', 'a6', 'Farid', '9300000006', 'Monthly', false, true, false, null, pg_temp.at(0), pg_temp.at(30), pg_temp.at(0), pg_temp.at(0)),
       ('GYM9201', 'a7', 'Gita', '9300000007', 'Monthly', false, false, true, null, pg_temp.at(-60), pg_temp.at(-20), pg_temp.at(-60), pg_temp.at(-60)),
       ('GYM9201', 'a8', 'Hari', '9300000008', 'Monthly', false, false, false, null, pg_temp.at(-33), pg_temp.at(-3), pg_temp.at(-33), pg_temp.at(-33));

insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "memberName", "type", "date", "plan",
                             "price", "total", "paid", "paymentMode", "remaining", "updatedAt", "paymentsHistory")
values ('1000000000001', 'GYM9201', 1, 'a1', 'Asha', 'Admission', pg_temp.at(0), 'Monthly', 1000, 1000, 600, 'Cash', 400, pg_temp.at(0),
        jsonb_build_array(jsonb_build_object('amount', 600, 'mode', 'Cash', 'time', pg_temp.at(0)))),
       ('1000000000003', 'GYM9201', 3, 'a3', 'Chitra', 'Admission', pg_temp.at(-45), 'Monthly', 500, 500, 500, 'UPI', 0, pg_temp.at(-45),
        jsonb_build_array(jsonb_build_object('amount', 500, 'mode', 'UPI', 'time', pg_temp.at(-45)))),
       ('1000000000006', 'GYM9201', 6, 'a6', 'Farid', 'Admission', pg_temp.at(0), 'Monthly', 700, 700, 0, 'Cash', 700, pg_temp.at(0), '[]');

-- The renewal writer sends no remaining amount: the database works it out.
update public.members set "plan" = 'Quarterly', "startDate" = pg_temp.at(0), "endDate" = pg_temp.at(30), "updatedAt" = pg_temp.at(0)
 where "gymId" = 'GYM9201' and "id" = 'a3';
insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "memberName", "type", "date", "plan",
                             "price", "total", "paid", "paymentMode", "updatedAt", "paymentsHistory")
values ('1000000000010', 'GYM9201', 10, 'a3', 'Chitra', 'Renewal', pg_temp.at(0), 'Quarterly', 800, 800, 300, 'Cash', pg_temp.at(0),
        jsonb_build_array(jsonb_build_object('amount', 300, 'mode', 'Cash', 'time', pg_temp.at(0))));

-- A payment clears a1's due: the whole row comes back without "remaining", as an upsert.
insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "memberName", "type", "oldType", "date", "plan",
                             "price", "total", "paid", "paymentMode", "updatedAt", "time", "status", "paidAt", "paymentsHistory")
values ('1000000000001', 'GYM9201', 1, 'a1', 'Asha', 'Due', 'Admission', pg_temp.at(0), 'Monthly', 1000, 1000, 1000, 'Card',
        pg_temp.at(0, '12:00'), pg_temp.at(0, '12:00'), 'paid', pg_temp.at(0, '12:00'),
        jsonb_build_array(jsonb_build_object('amount', 600, 'mode', 'Cash', 'time', pg_temp.at(0)),
                          jsonb_build_object('amount', 400, 'mode', 'Card', 'time', pg_temp.at(0, '12:00'))))
on conflict ("id") do update set "type" = excluded."type", "oldType" = excluded."oldType", "paid" = excluded."paid",
    "paymentMode" = excluded."paymentMode", "updatedAt" = excluded."updatedAt", "time" = excluded."time",
    "status" = excluded."status", "paidAt" = excluded."paidAt", "paymentsHistory" = excluded."paymentsHistory";

-- An extra-session invoice with a decimal total.
insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "memberName", "type", "date", "extraSession", "extraPlan",
                             "extraPrice", "gstAmount", "total", "paid", "paymentMode", "remaining", "updatedAt", "paymentsHistory")
values ('1000000000020', 'GYM9201', 20, 'a4', 'Dev', 'extra', pg_temp.at(0), 'Yoga', 'Yoga Monthly', 1000, 180.0, 1180.0, 1180.0,
        'Cash', 0, pg_temp.at(0), jsonb_build_array(jsonb_build_object('amount', 1180.0, 'mode', 'Cash', 'time', pg_temp.at(0))));

-- Deleting a member, as the application does it: invoices, attendance, notifications, row.
delete from public.payments where "gymId" = 'GYM9201' and "memberId" = 'a6';
delete from public.attendance where "gymId" = 'GYM9201' and "memberId" = 'a6';
delete from public.gym_notifications where "gymId" = 'GYM9201' and "memberId" = 'a6';
delete from public.members where "gymId" = 'GYM9201' and "id" = 'a6';
commit;

-- Invoice numbers are the gym's to issue: an invoice that names number 10 again takes the
-- gym's next number instead, after the five issued above (the insert is undone again, the
-- figures below count without it).
do $$
declare
    got bigint;
begin
    perform schema_test.act_as((select uid from ids where name = 'owner'));
    begin
        insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "type", "total", "paid")
        values ('1000000000099', 'GYM9201', 10, 'a1', 'extra', 1, 1)
        returning "invoiceNo" into got;
        raise exception 'undone';
    exception when raise_exception then
        null;
    end;
    perform schema_test.as_admin();
    perform schema_test.expect_eq(got, 6::bigint, 'a second invoice number 10 in one gym takes the next number');
end
$$;

-- The statistics rows and the functions, read as the owner.
begin;
select schema_test.act_as((select uid from ids where name = 'owner'));
create temp table seen as
select (select to_jsonb(s) from public.stats s where s."gymId" = 'GYM9201' and s."id" = 'counts') as counts,
       (select to_jsonb(s) from public.stats s where s."gymId" = 'GYM9201' and s."id" = 'expiry') as expiry,
       public.get_realtime_dashboard_stats('GYM9201', 'Asia/Kolkata') as dash,
       public.get_today_notifications('GYM9201', 'Asia/Kolkata') as notes,
       (select "remaining" from public.payments where "id" = '1000000000010') as renewal_remaining,
       (select "remaining" from public.payments where "id" = '1000000000001') as paid_remaining;
commit;

select schema_test.expect_eq(renewal_remaining, 500::numeric, 'remaining of a renewal written without one') from seen;
select schema_test.expect_eq(paid_remaining, 0::numeric, 'remaining after the payment that cleared the due') from seen;

select schema_test.expect_eq(counts -> 'invoices', '{"total": 4}', 'counts.invoices'),
       schema_test.expect_eq(counts -> 'due', '{"totalAmount": 500, "invoices": 1, "members": 1}', 'counts.due'),
       schema_test.expect_eq(counts -> 'collection', '2480.0', 'counts.collection (paid on invoices of today)'),
       schema_test.expect_eq(counts -> 'paidCount', '3', 'counts.paidCount'),
       schema_test.expect_eq(counts -> 'admissions' -> 'total', '1', 'counts.admissions.total (today)'),
       schema_test.expect_eq(counts -> 'renewals', '1', 'counts.renewals (today)'),
       schema_test.expect_eq(counts -> 'totalRevenue', '2980.0', 'counts.totalRevenue'),
       schema_test.expect_eq(counts -> 'thisMonth' -> 'amount', '2480.0', 'counts.thisMonth.amount'),
       schema_test.expect_eq(counts #> array['yearly', extract(year from today)::text, 'monthly', extract(month from today)::text],
                             '2480.0', 'counts.yearly.Y.monthly.M'),
       schema_test.expect_eq(counts #> array['byPlan', extract(year from today)::text, 'monthly', extract(month from today)::text],
                             '{"gym": {"Monthly": 1000, "Quarterly": 300}, "extras": {"Yoga Monthly": 1180.0}}',
                             'counts.byPlan.Y.monthly.M'),
       schema_test.expect_eq(counts #> array['admissions', 'yearly', extract(year from today)::text, 'monthly', extract(month from today)::text],
                             '1', 'counts.admissions.yearly.Y.monthly.M'),
       schema_test.expect_eq(counts ->> 'day', today::text, 'counts.day')
  from seen, clock;

-- last month: a3's admission of 45 days ago
select schema_test.expect_eq(counts -> 'lastMonth' -> 'amount',
                             case when date_trunc('month', today - 45) = date_trunc('month', today) - interval '1 month'
                                  then '500' else '0' end::jsonb,
                             'counts.lastMonth.amount')
  from seen, clock;

select schema_test.expect_eq(expiry - 'gymId' - 'id' - 'updatedAt' - 'day' - 'timezone' - 'invoices' - 'due' - 'collection'
                             - 'paidCount' - 'admissions' - 'renewals' - 'totalRevenue' - 'thisMonth' - 'lastMonth'
                             - 'yearly' - 'byPlan',
                             '{"expired": 2, "in7": 1, "in10": 0, "in15": 0, "in30": 2}', 'expiry row')
  from seen;

-- a5's plan ends today: expired already, as the expiry row and every list count it
select schema_test.expect_eq(dash - 'timezone',
                             '{"total": 7, "active": 4, "expired": 2, "blocked": 0, "markedOut": 1,
                               "todayExpired": 1, "todayRevenue": 2480.0}', 'dashboard figures')
  from seen;

select schema_test.expect_eq((select jsonb_agg(x ->> 'type' || ':' || (x ->> 'memberId') order by x ->> 'type', x ->> 'memberId')
                                from jsonb_array_elements(notes) x),
                             '["ADMISSION:a1", "ADMISSION:a2", "ADMISSION:a3", "ADMISSION:a4", "ADMISSION:a5", "ADMISSION:a7",
                               "ADMISSION:a8", "BIRTHDAY:a2", "DELETED:a6", "DUE:a1", "EXPIRED:a5", "RENEWAL:a3"]',
                             'today''s notifications')
  from seen;
select schema_test.expect((select bool_and(x ->> 'createdAt' like '%+00:00')
                             from jsonb_array_elements(notes) x where x ->> 'type' in ('ADMISSION', 'DUE')),
                          'event times carry their zone')
  from seen;

-- Yesterday's figures are brought to today by the next dashboard read.
update public.stats set "day" = "day" - 1, "renewals" = 42 where "gymId" = 'GYM9201';
begin;
select schema_test.act_as((select uid from ids where name = 'owner'));
select public.get_realtime_dashboard_stats('GYM9201', 'Asia/Kolkata');
commit;
select schema_test.expect_eq((select "renewals" from public.stats where "gymId" = 'GYM9201' and "id" = 'counts'), 1,
                             'a stale counts row is recomputed by the dashboard read');

-- Reads that find nothing changed write nothing (every desk polls them): no transaction id,
-- no new version or lock of the statistics rows or of the gym's remembered zone, and the
-- same figures as before.
create temp view stored_rows as
select string_agg(what || ' ' || at || ' ' || x, ', ' order by what) as v
  from (select 'stats ' || "id" as what, ctid::text as at, xmin || '/' || xmax as x
          from public.stats where "gymId" = 'GYM9201'
        union all
        select 'clock', ctid::text, xmin || '/' || xmax from private.gym_clock where gym_id = 'GYM9201') r;
create temp table rows_before as select v from stored_rows;
begin;
select schema_test.act_as((select uid from ids where name = 'owner'));
select public.get_realtime_dashboard_stats('GYM9201', 'Asia/Kolkata') as quiet_dash,
       jsonb_array_length(public.get_today_notifications('GYM9201', 'Asia/Kolkata')) as quiet_notes,
       coalesce(pg_current_xact_id_if_assigned()::text, 'none') as quiet_xid
\gset
commit;
select schema_test.expect_eq(:'quiet_xid'::text, 'none', 'the repeated dashboard reads took no transaction id (wrote nothing)'),
       schema_test.expect_eq(:'quiet_dash'::jsonb, dash, 'the repeated dashboard read''s figures'),
       schema_test.expect_eq(:'quiet_notes'::int, jsonb_array_length(notes), 'the repeated notifications read''s events'),
       schema_test.expect_eq((select v from stored_rows), (select v from rows_before),
                             'the statistics rows and the gym''s zone as they were')
  from seen;
-- A desk in another zone still moves the gym's day there, and back.
begin;
select schema_test.act_as((select uid from ids where name = 'owner'));
select schema_test.expect_eq(public.get_realtime_dashboard_stats('GYM9201', 'America/New_York') ->> 'timezone',
                             'America/New_York', 'the zone a dashboard reports');
select schema_test.as_admin();
select schema_test.expect_eq((select timezone from private.gym_clock where gym_id = 'GYM9201'), 'America/New_York',
                             'the gym''s zone follows its dashboards');
select schema_test.act_as((select uid from ids where name = 'owner'));
select public.get_realtime_dashboard_stats('GYM9201', 'Asia/Kolkata');
commit;
select schema_test.expect_eq((select "timezone" from public.stats where "gymId" = 'GYM9201' and "id" = 'counts'),
                             'Asia/Kolkata', 'the counts row is taken in the zone the dashboards report again');

-- recalculate_revenue gives the row back; another gym's owner and an anonymous caller are
-- refused by all three functions.
begin;
select schema_test.act_as((select uid from ids where name = 'owner'));
select schema_test.expect_eq(public.recalculate_revenue('GYM9201') -> 'totalRevenue', '2980.0', 'recalculate_revenue');
commit;

create function pg_temp.refused(who uuid, sql text) returns boolean
language plpgsql as $$
begin
    begin
        perform schema_test.act_as(who);
        execute sql;
        perform schema_test.as_admin();
        return false;
    exception when insufficient_privilege then
        return true;
    end;
end
$$;
select schema_test.expect(pg_temp.refused(who, sql), format('%s refused for %s', sql, coalesce(who::text, 'anon')))
  from (values ((select uid from ids where name = 'other')), (null::uuid)) w(who),
       (values ($q$select public.get_realtime_dashboard_stats('GYM9201', 'UTC')$q$),
               ($q$select public.get_today_notifications('GYM9201', 'UTC')$q$),
               ($q$select public.recalculate_revenue('GYM9201')$q$)) s(sql);

select schema_test.expect_eq(
    (select count(*) from public.stats where "gymId" = 'GYM9201'), 2::bigint, 'the gym has its two statistics rows');

set client_min_messages = notice;
select schema_test.finish('statistics');
