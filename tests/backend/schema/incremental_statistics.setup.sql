-- A gym for writers in a random mix, and the statement generator both writers and the
-- test use. Each writer has members of its own (w1-*, w2-*), so that one writer's member
-- deletions never refuse the other's invoices.
\set ON_ERROR_STOP on
select schema_test.account('owner@incremental.test');
begin;
select schema_test.act_as((select id from auth.users where email = 'owner@incremental.test'));
insert into public.gyms ("gymId", "name", "ownerUid") values ('GYM9401', 'Mixed Gym', auth.uid()::text);
insert into public.members ("gymId", "id", "name", "plan", "endDate")
select 'GYM9401', 'w' || w || '-' || i, 'Member ' || w || '-' || i, 'Monthly',
       (now() at time zone 'UTC')::date + (i * 5 - 12)
  from generate_series(1, 2) w, generate_series(1, 6) i;
commit;

-- One random write of writer w as SQL (step i): an invoice added, paid, retyped, moved or
-- deleted, a member changed, removed (with his invoices) or added again. Values cover
-- what the sums must survive: amounts as numbers, texts and garbage, history times with
-- and without zones or unreadable, dates of today, this and last month, and none. (Every
-- write is one the schema stores: a new invoice is paid within its total and its history
-- within its paid amount; no amount is NaN or negative.)
create function schema_test.random_write_sql(w int, i int) returns text
language plpgsql volatile as $$
declare
    member text := 'w' || w || '-' || (1 + floor(random() * 6))::int;
    invoice text := (w * 100000 + 1 + floor(random() * greatest(i, 1)))::text;
    kinds text[] := array['Admission', 'Renewal', 'Extra', 'Due', null];
    kind text := kinds[1 + floor(random() * 5)::int];
    day text := quote_nullable(case when random() < 0.1 then null
                                    else ((now() at time zone 'UTC')::date + (floor(random() * 70) - 60)::int
                                          + time '10:00' + (floor(random() * 600) || ' minutes')::interval)::text end);
    amounts text[] := array['100', '250.5', '"300"', '"abc"', 'null', '"1e2"', '" 40 "', '0'];
    amount_values numeric[] := array[100, 250.5, 300, null, null, 100, 40, 0];
    pick int := 1 + floor(random() * 8)::int;
    total int := 100 * (1 + floor(random() * 10));
    paid int := least(50 * floor(random() * 6), total);
    times text[] := array['"' || to_char(now() at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS') || '"',
                          '"' || to_char(now() at time zone 'UTC' - interval '35 days', 'YYYY-MM-DD"T"HH24:MI:SS.MS') || 'Z"',
                          '"2024-02-30T10:00:00"', '"yesterday"', 'null',
                          '"' || to_char(now() at time zone 'UTC', 'YYYY-MM-DD') || 'T23:30:00+05:30"'];
    entry text := format('{"amount": %s, "time": %s, "mode": "Cash"}',
                         amounts[pick], times[1 + floor(random() * 6)::int]);
    r float := random();
begin
    if r < 0.35 then
        return format($q$insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "type", "oldType", "date",
                             "plan", "extraPlan", "total", "paid", "paymentsHistory")
                         select %L, 'GYM9401', %s, m."id", %L, %L, %s, %L, %L, %s, %s, %L
                           from public.members m where m."gymId" = 'GYM9401' and m."id" = %L
                         on conflict do nothing$q$,
                      (w * 100000 + i)::text, w * 100000 + i, kind, case when kind = 'Due' then 'Renewal' end, day,
                      (array['Monthly', 'Yearly', null])[1 + floor(random() * 3)::int],
                      case when kind = 'Extra' then 'Yoga' end, total, paid,
                      case when random() < 0.7 and coalesce(amount_values[pick] <= paid, true)
                           then '[' || entry || ']' else '[]' end, member);
    elsif r < 0.55 then
        -- A payment raises the paid amount up to the invoice's total, never past it.
        return format($q$update public.payments
                            set "paid" = greatest(coalesce("paid", 0), least(coalesce("paid", 0) + 100, round("total"))),
                             "paymentsHistory" = "paymentsHistory" || %L::jsonb
                       where "gymId" = 'GYM9401' and "id" = %L$q$, '[' || entry || ']', invoice);
    elsif r < 0.62 then
        return format($q$update public.payments set "type" = %L, "oldType" = 'Admission', "date" = %s, "remaining" = %s
                       where "gymId" = 'GYM9401' and "id" = %L$q$,
                      kind, day, (array['0', '150', 'null'])[1 + floor(random() * 3)::int], invoice);
    elsif r < 0.66 then
        return format($q$update public.payments p set "memberId" = %L
                       where p."gymId" = 'GYM9401' and p."id" = %L
                         and exists (select 1 from public.members m where m."gymId" = 'GYM9401' and m."id" = %L)$q$,
                      member, invoice, member);
    elsif r < 0.75 then
        return format($q$delete from public.payments where "gymId" = 'GYM9401' and "id" = %L$q$, invoice);
    elsif r < 0.90 then
        return format($q$update public.members set "endDate" = %s, "vip" = %s, "blocked" = %s, "markedOut" = %s
                       where "gymId" = 'GYM9401' and "id" = %L$q$,
                      case when random() < 0.1 then 'null'
                           else quote_literal((now() at time zone 'UTC')::date + (floor(random() * 50) - 10)::int
                                              + time '06:00') end,
                      (random() < 0.1)::text, (random() < 0.1)::text, (random() < 0.1)::text, member);
    elsif r < 0.94 then
        return format($q$delete from public.members where "gymId" = 'GYM9401' and "id" = %L$q$, member);
    else
        return format($q$insert into public.members ("gymId", "id", "name", "plan", "endDate")
                         values ('GYM9401', %L, 'Again', 'Monthly', %L) on conflict do nothing$q$,
                      member, (now() at time zone 'UTC')::date + (floor(random() * 40) - 5)::int);
    end if;
end
$$;
grant execute on function schema_test.random_write_sql(int, int) to public;
