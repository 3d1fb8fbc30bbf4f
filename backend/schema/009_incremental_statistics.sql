-- Statistics kept by deltas: a write adjusts the sums and counts it changes instead of
-- recomputing the whole gym, so an insert costs the same on a gym of 1,000 invoices and on
-- one of 100,000.
--
-- The running sums live in private tables, one set per gym:
--   gym_totals     invoices, and the money still due (amount, invoices, members with dues);
--   gym_dues       invoices with something left to pay, per member (for the member count);
--   gym_revenue    money received per month, section and plan;
--   gym_revenue_days  money received per local day (today's revenue of the dashboards);
--   gym_admissions admission invoices per month.
-- Every bucket keeps the number of entries in it (n); a bucket whose last entry went away
-- is removed, so the rows "counts" look exactly as a full recompute would make them.
--
-- A writer locks the gym's statistics row first, as before: two clients writing at once
-- serialise there, and each adds only its own changes. Figures bound to the day (today's
-- collection, admissions and renewals; this and last month) are read from the indexed rows
-- of the day or from the monthly sums on every write, never from the whole gym.
--
-- private.refresh_counts and private.refresh_expiry stay the full recompute: they rebuild
-- the sums from the gym's rows and repair any drift (recalculate_revenue calls them).

-- Conversions without exception blocks -------------------------------------------------
-- An exception block opens a subtransaction on every call; these functions run once per
-- payment entry. They accept what the application writes (numbers and ISO-8601 texts) and
-- give null for anything else, as before for text that does not convert. A NaN or infinite
-- amount counts as no amount: it would poison every sum it entered.

create or replace function private.try_numeric(v jsonb) returns numeric
language sql immutable
as $$
    select case pg_catalog.jsonb_typeof(v)
               when 'number' then v::numeric
               when 'string' then
                   case when (v operator(pg_catalog.#>>) '{}') operator(pg_catalog.~) '^\s*[+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][+-]?[0-9]{1,3})?\s*$'
                        then (v operator(pg_catalog.#>>) '{}')::numeric end
           end
$$;

-- ISO-8601 date or date-time, optional fraction and zone; the fields are range-checked
-- before the cast, so the cast itself cannot fail.
create or replace function private.try_timestamp(v text) returns timestamp
language plpgsql stable set search_path = ''
as $$
declare
    p text[] := regexp_match(v, '^\s*([0-9]{4})-([0-9]{2})-([0-9]{2})'
                                '(?:[T ]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:\.[0-9]+)?)?)?'
                                '\s*(?:Z|[+-]([0-9]{2})(?::?([0-9]{2}))?)?\s*$');
    y int; mo int; d int; h int; mi int; s int;
begin
    if p is null then
        return null;
    end if;
    y := p[1]::int; mo := p[2]::int; d := p[3]::int;
    h := coalesce(p[4]::int, 0); mi := coalesce(p[5]::int, 0); s := coalesce(p[6]::int, 0);
    if y < 1 or mo not between 1 and 12 or d < 1
       or d > extract(day from make_date(y, mo, 1) + interval '1 month' - interval '1 day')
       or mi > 59 or s > 60 or h > 24 or (h = 24 and (mi > 0 or s > 0))
       or coalesce(p[7]::int, 0) > 15 or coalesce(p[8]::int, 0) > 59 then
        return null;
    end if;
    return v::timestamptz::timestamp;  -- a zone, when given, is taken into the server's zone
end
$$;

-- What an invoice counts as: a due invoice counts as the kind it was before.
-- (This and invoice_receipts are plain SQL without settings of their own, so that the
-- planner inlines them into the queries that call them; every name in them is qualified.)
create function private.invoice_kind(type text, old_type text) returns text
language sql immutable
as $$
    select pg_catalog.lower(coalesce(case when pg_catalog.lower(type) = 'due' then old_type else type end, ''))
$$;

-- Money one invoice brought in: each entry of its payment history at its time, plus what is
-- paid beyond the history at the invoice's date. Gym plans and extra-session plans are told
-- apart for the revenue by plan. (Called with the invoice's columns: see invoice_receipts.)
create function private.receipts_of(kind text, history jsonb, paid numeric, inv_date timestamp, inv_time timestamp,
                                    updated_at timestamp, plan text, extra_plan text, extra_session text)
returns table (section text, plan_name text, amount numeric, at timestamp)
language sql stable
as $$
    select case when kind = 'extra' then 'extras' else 'gym' end,
           coalesce(case when kind = 'extra' then coalesce(extra_plan, extra_session, plan) else plan end, 'Other'),
           r.amount, r.at
      from (select pg_catalog.array_agg(x.amount) as amounts, pg_catalog.array_agg(x.at) as times,
                   coalesce(pg_catalog.sum(x.amount), 0) as listed
              from (select coalesce(private.try_numeric(h.value operator(pg_catalog.->) 'amount'), 0) as amount,
                           private.try_timestamp(h.value operator(pg_catalog.->>) 'time') as at
                      from pg_catalog.jsonb_array_elements(
                               case when pg_catalog.jsonb_typeof(history) = 'array' then history
                                    else '[]'::jsonb end) h) x) e
      cross join lateral (
        select u.amount, coalesce(u.at, inv_date, inv_time) as at
          from unnest(e.amounts, e.times) u(amount, at)  -- (the form of unnest that takes two lists)
        union all
        select greatest(coalesce(paid, 0) - e.listed, 0), coalesce(inv_date, inv_time, updated_at)
      ) r
     where r.amount <> 0 and r.at is not null
$$;

create or replace function private.gym_receipts(gym text)
returns table (section text, plan_name text, amount numeric, at timestamp)
language sql stable security definer set search_path = ''
as $$
    select r.section, r.plan_name, r.amount, r.at
      from public.payments p cross join lateral private.receipts_of(private.invoice_kind(p."type", p."oldType"), p."paymentsHistory", p."paid", p."date", p."time", p."updatedAt", p."plan", p."extraPlan", p."extraSession") r
     where p."gymId" = gym
$$;

-- The running sums ---------------------------------------------------------------------

create table private.gym_totals (
    gym_id       text primary key references public.gyms ("gymId") on delete cascade,
    invoices     bigint not null default 0,
    due_amount   numeric not null default 0,
    due_invoices bigint not null default 0,
    due_members  bigint not null default 0
);

create table private.gym_dues (
    gym_id    text not null references public.gyms ("gymId") on delete cascade,
    member_id text not null,
    invoices  bigint not null,
    primary key (gym_id, member_id)
);

create table private.gym_revenue (
    gym_id    text not null references public.gyms ("gymId") on delete cascade,
    y         int not null,
    m         int not null,
    section   text not null,
    plan_name text not null,
    amount    numeric not null,
    n         bigint not null,
    primary key (gym_id, y, m, section, plan_name)
);

create table private.gym_revenue_days (
    gym_id text not null references public.gyms ("gymId") on delete cascade,
    day    date not null,
    amount numeric not null,
    n      bigint not null,
    primary key (gym_id, day)
);

create table private.gym_admissions (
    gym_id text not null references public.gyms ("gymId") on delete cascade,
    y      int not null,
    m      int not null,
    n      bigint not null,
    primary key (gym_id, y, m)
);

-- Emptied buckets are removed after each write; these find them without reading the rest.
create index gym_dues_empty_idx on private.gym_dues (gym_id) where invoices = 0;
create index gym_revenue_empty_idx on private.gym_revenue (gym_id) where n = 0;
create index gym_revenue_days_empty_idx on private.gym_revenue_days (gym_id) where n = 0;
create index gym_admissions_empty_idx on private.gym_admissions (gym_id) where n = 0;

revoke all on private.gym_totals, private.gym_dues, private.gym_revenue, private.gym_revenue_days,
    private.gym_admissions from public, anon, authenticated;

-- The invoices a statement took away (sign -1) and wrote (sign 1).
create function private.invoice_delta(olds public.payments[], news public.payments[])
returns table (sign int, p public.payments)
language sql immutable set search_path = ''
as $$
    select -1, o from unnest(olds) o
    union all
    select 1, n from unnest(news) n
$$;

-- Adds the invoices "news" and takes away the invoices "olds" (both of one gym) to the
-- gym's sums. The caller holds the lock of the gym's row "counts".
create function private.add_invoices(gym text, olds public.payments[], news public.payments[]) returns void
language plpgsql security definer set search_path = ''
as $$
declare
    due_members_delta bigint;
begin
    insert into private.gym_revenue as t (gym_id, y, m, section, plan_name, amount, n)
    select gym, extract(year from r.at)::int, extract(month from r.at)::int, r.section, r.plan_name,
           sum(d.sign * r.amount), sum(d.sign)
      from private.invoice_delta(olds, news) d cross join lateral private.receipts_of(private.invoice_kind((d.p)."type", (d.p)."oldType"), (d.p)."paymentsHistory", (d.p)."paid", (d.p)."date", (d.p)."time", (d.p)."updatedAt", (d.p)."plan", (d.p)."extraPlan", (d.p)."extraSession") r
     group by 2, 3, 4, 5
    having sum(d.sign) <> 0 or sum(d.sign * r.amount) <> 0
        on conflict (gym_id, y, m, section, plan_name)
        do update set amount = t.amount + excluded.amount, n = t.n + excluded.n;

    insert into private.gym_revenue_days as t (gym_id, day, amount, n)
    select gym, r.at::date, sum(d.sign * r.amount), sum(d.sign)
      from private.invoice_delta(olds, news) d cross join lateral private.receipts_of(private.invoice_kind((d.p)."type", (d.p)."oldType"), (d.p)."paymentsHistory", (d.p)."paid", (d.p)."date", (d.p)."time", (d.p)."updatedAt", (d.p)."plan", (d.p)."extraPlan", (d.p)."extraSession") r
     group by 2
    having sum(d.sign) <> 0 or sum(d.sign * r.amount) <> 0
        on conflict (gym_id, day) do update set amount = t.amount + excluded.amount, n = t.n + excluded.n;

    insert into private.gym_admissions as t (gym_id, y, m, n)
    select gym, extract(year from (d.p)."date")::int, extract(month from (d.p)."date")::int, sum(d.sign)
      from private.invoice_delta(olds, news) d
     where private.invoice_kind((d.p)."type", (d.p)."oldType") = 'admission' and (d.p)."date" is not null
     group by 2, 3
    having sum(d.sign) <> 0
        on conflict (gym_id, y, m) do update set n = t.n + excluded.n;

    -- members with dues: a member counts while at least one of his invoices has some left
    with changed as (
        select (d.p)."memberId" as member_id, sum(d.sign) as k
          from private.invoice_delta(olds, news) d
         where (d.p)."remaining" > 0
         group by 1
        having sum(d.sign) <> 0
    ),
    up as (
        insert into private.gym_dues as t (gym_id, member_id, invoices)
        select gym, c.member_id, c.k from changed c
            on conflict (gym_id, member_id) do update set invoices = t.invoices + excluded.invoices
        returning t.member_id, t.invoices
    )
    select coalesce(sum(case when up.invoices > 0 and up.invoices - c.k <= 0 then 1
                             when up.invoices <= 0 and up.invoices - c.k > 0 then -1
                             else 0 end), 0)
      into due_members_delta
      from up join changed c using (member_id);

    update private.gym_totals t set
        invoices = t.invoices + x.invoices,
        due_amount = t.due_amount + x.due_amount,
        due_invoices = t.due_invoices + x.due_invoices,
        due_members = t.due_members + due_members_delta
      from (select coalesce(sum(d.sign), 0) as invoices,
                   coalesce(sum(d.sign * (d.p)."remaining") filter (where (d.p)."remaining" > 0), 0) as due_amount,
                   coalesce(sum(d.sign) filter (where (d.p)."remaining" > 0), 0) as due_invoices
              from private.invoice_delta(olds, news) d) x
     where t.gym_id = gym;

    delete from private.gym_revenue t where t.gym_id = gym and t.n = 0;
    delete from private.gym_revenue_days t where t.gym_id = gym and t.n = 0;
    delete from private.gym_admissions t where t.gym_id = gym and t.n = 0;
    delete from private.gym_dues t where t.gym_id = gym and t.invoices = 0;
end
$$;

-- Writes the row "counts" from the sums and today's rows. The caller holds its lock.
create function private.write_counts(gym text) returns void
language plpgsql security definer set search_path = ''
as $$
declare
    tz text := private.gym_timezone(gym);
    today date := (now() at time zone tz)::date;
    this_month date := date_trunc('month', today)::date;
    last_month date := (date_trunc('month', today) - interval '1 month')::date;
    tot record;
    day_rows record;
    money record;
begin
    select * into tot from private.gym_totals t where t.gym_id = gym;

    -- today's invoices, through the (gymId, date) index
    select coalesce(sum(p."paid") filter (where p."paid" > 0), 0) as collection,
           count(*) filter (where p."paid" > 0) as paid_count,
           count(*) filter (where private.invoice_kind(p."type", p."oldType") = 'admission') as admissions,
           count(*) filter (where private.invoice_kind(p."type", p."oldType") = 'renewal') as renewals
      into day_rows
      from public.payments p
     where p."gymId" = gym and p."date" >= today::timestamp and p."date" < (today + 1)::timestamp;

    with rev as (
        select r.y::text as y, r.m::text as m, r.y as yi, r.m as mi, r.section, r.plan_name, r.amount
          from private.gym_revenue r where r.gym_id = gym
    ),
    by_month as (
        select y, m, sum(amount) as amount from rev group by y, m
    ),
    yearly as (
        select coalesce(jsonb_object_agg(y, jsonb_build_object('total', total, 'monthly', monthly)), '{}'::jsonb) as v
          from (select y, sum(amount) as total, jsonb_object_agg(m, amount) as monthly
                  from by_month group by y) t
    ),
    plan_month as (
        select y, m,
               jsonb_build_object(
                   'gym', coalesce(jsonb_object_agg(plan_name, amount) filter (where section = 'gym'), '{}'::jsonb),
                   'extras', coalesce(jsonb_object_agg(plan_name, amount) filter (where section = 'extras'), '{}'::jsonb)) as v
          from rev group by y, m
    ),
    plan_year as (
        select y,
               jsonb_build_object(
                   'gym', coalesce(jsonb_object_agg(plan_name, amount) filter (where section = 'gym'), '{}'::jsonb),
                   'extras', coalesce(jsonb_object_agg(plan_name, amount) filter (where section = 'extras'), '{}'::jsonb)) as v
          from (select y, section, plan_name, sum(amount) as amount from rev group by y, section, plan_name) t
         group by y
    ),
    by_plan as (
        select coalesce(jsonb_object_agg(py.y, py.v || jsonb_build_object('monthly',
                   (select jsonb_object_agg(pm.m, pm.v) from plan_month pm where pm.y = py.y))), '{}'::jsonb) as v
          from plan_year py
    ),
    admissions_yearly as (
        select coalesce(jsonb_object_agg(y, jsonb_build_object('monthly', monthly)), '{}'::jsonb) as v
          from (select a.y::text as y, jsonb_object_agg(a.m::text, a.n) as monthly
                  from private.gym_admissions a where a.gym_id = gym group by a.y) t
    )
    select (select coalesce(sum(amount), 0) from rev) as total_revenue,
           (select coalesce(sum(amount), 0) from rev
             where yi = extract(year from this_month) and mi = extract(month from this_month)) as this_month,
           (select coalesce(sum(amount), 0) from rev
             where yi = extract(year from last_month) and mi = extract(month from last_month)) as last_month,
           (select v from yearly) as yearly,
           (select v from by_plan) as by_plan,
           (select v from admissions_yearly) as admissions_yearly
      into money;

    update public.stats s set
        "invoices" = jsonb_build_object('total', coalesce(tot.invoices, 0)),
        "due" = jsonb_build_object('totalAmount', coalesce(tot.due_amount, 0), 'invoices', coalesce(tot.due_invoices, 0),
                                   'members', coalesce(tot.due_members, 0)),
        "collection" = day_rows.collection,
        "paidCount" = day_rows.paid_count,
        "admissions" = jsonb_build_object('total', day_rows.admissions, 'yearly', money.admissions_yearly),
        "renewals" = day_rows.renewals,
        "totalRevenue" = money.total_revenue,
        "thisMonth" = jsonb_build_object('amount', money.this_month, 'month', to_char(this_month, 'YYYY-MM')),
        "lastMonth" = jsonb_build_object('amount', money.last_month, 'month', to_char(last_month, 'YYYY-MM')),
        "yearly" = money.yearly,
        "byPlan" = money.by_plan,
        "day" = today,
        "timezone" = tz,
        "updatedAt" = now()
     where s."gymId" = gym and s."id" = 'counts';
end
$$;

-- Locks the gym's row "counts", creating it when missing; false when the gym is gone.
create function private.lock_counts(gym text) returns boolean
language plpgsql security definer set search_path = ''
as $$
begin
    if not exists (select 1 from public.gyms g where g."gymId" = gym) then
        return false;
    end if;
    insert into public.stats ("gymId", "id") values (gym, 'counts') on conflict do nothing;
    perform 1 from public.stats s where s."gymId" = gym and s."id" = 'counts' for update;
    return true;
end
$$;

-- The full recompute (repair): rebuilds the gym's sums from its invoices, then the row.
create or replace function private.refresh_counts(gym text) returns void
language plpgsql security definer set search_path = ''
as $$
begin
    if not private.lock_counts(gym) then
        return;
    end if;
    delete from private.gym_totals t where t.gym_id = gym;
    delete from private.gym_dues t where t.gym_id = gym;
    delete from private.gym_revenue t where t.gym_id = gym;
    delete from private.gym_revenue_days t where t.gym_id = gym;
    delete from private.gym_admissions t where t.gym_id = gym;

    insert into private.gym_totals (gym_id, invoices, due_amount, due_invoices, due_members)
    select gym, count(*),
           coalesce(sum(p."remaining") filter (where p."remaining" > 0), 0),
           count(*) filter (where p."remaining" > 0),
           count(distinct p."memberId") filter (where p."remaining" > 0)
      from public.payments p where p."gymId" = gym;
    insert into private.gym_dues (gym_id, member_id, invoices)
    select gym, p."memberId", count(*) from public.payments p
     where p."gymId" = gym and p."remaining" > 0 group by p."memberId";
    insert into private.gym_revenue (gym_id, y, m, section, plan_name, amount, n)
    select gym, extract(year from r.at)::int, extract(month from r.at)::int, r.section, r.plan_name,
           sum(r.amount), count(*)
      from private.gym_receipts(gym) r group by 2, 3, 4, 5;
    insert into private.gym_revenue_days (gym_id, day, amount, n)
    select gym, r.at::date, sum(r.amount), count(*) from private.gym_receipts(gym) r group by 2;
    insert into private.gym_admissions (gym_id, y, m, n)
    select gym, extract(year from p."date")::int, extract(month from p."date")::int, count(*)
      from public.payments p
     where p."gymId" = gym and p."date" is not null
       and private.invoice_kind(p."type", p."oldType") = 'admission'
     group by 2, 3;

    perform private.write_counts(gym);
end
$$;

-- Applies one statement's invoices to every gym they touch, gym by gym in key order (the
-- lock order of all writers).
create function private.apply_invoice_changes(olds public.payments[], news public.payments[]) returns void
language plpgsql security definer set search_path = ''
as $$
declare
    g text;
begin
    for g in select x."gymId" from unnest(olds) x union select x."gymId" from unnest(news) x order by 1 loop
        if not private.lock_counts(g) then
            continue;
        end if;
        if not exists (select 1 from private.gym_totals t where t.gym_id = g) then
            perform private.refresh_counts(g);  -- no sums yet: build them from the rows
            continue;
        end if;
        perform private.add_invoices(g, array(select x from unnest(olds) x where x."gymId" = g),
                                        array(select x from unnest(news) x where x."gymId" = g));
        perform private.write_counts(g);
    end loop;
end
$$;

-- Statistics row "expiry" by deltas ------------------------------------------------------

-- The window a member counts in on the day starting at t0 (0: none).
create function private.expiry_window(vip boolean, blocked boolean, marked_out boolean, end_date timestamp,
                                      t0 timestamp) returns int
language sql immutable set search_path = ''
as $$
    select case
             when vip or blocked or marked_out or end_date is null then 0
             when end_date < t0 + interval '1 day' then 1
             when end_date < t0 + interval '8 days' then 2
             when end_date < t0 + interval '11 days' then 3
             when end_date < t0 + interval '16 days' then 4
             when end_date < t0 + interval '31 days' then 5
             else 0
           end
$$;

-- Moves the members "olds" out of and "news" into the gym's expiry windows. A row taken on
-- another day (or in another zone) is counted again as a whole first.
create function private.apply_member_changes(olds public.members[], news public.members[]) returns void
language plpgsql security definer set search_path = ''
as $$
declare
    g text;
    tz text;
    t0 timestamp;
    fresh boolean;
begin
    for g in select x."gymId" from unnest(olds) x union select x."gymId" from unnest(news) x order by 1 loop
        if not exists (select 1 from public.gyms gy where gy."gymId" = g) then
            continue;
        end if;
        tz := private.gym_timezone(g);
        t0 := (now() at time zone tz)::date::timestamp;
        insert into public.stats ("gymId", "id") values (g, 'expiry') on conflict do nothing;
        select s."day" = t0::date and s."timezone" = tz and s."expired" is not null into fresh
          from public.stats s where s."gymId" = g and s."id" = 'expiry' for update;
        if not coalesce(fresh, false) then
            perform private.refresh_expiry(g);
            continue;
        end if;
        with moves as (
            select -1 as sign, private.expiry_window(x."vip", x."blocked", x."markedOut", x."endDate", t0) as w
              from unnest(olds) x where x."gymId" = g
            union all
            select 1, private.expiry_window(x."vip", x."blocked", x."markedOut", x."endDate", t0)
              from unnest(news) x where x."gymId" = g
        ),
        d as (
            select coalesce(sum(sign) filter (where w = 1), 0) as expired,
                   coalesce(sum(sign) filter (where w = 2), 0) as in7,
                   coalesce(sum(sign) filter (where w = 3), 0) as in10,
                   coalesce(sum(sign) filter (where w = 4), 0) as in15,
                   coalesce(sum(sign) filter (where w = 5), 0) as in30
              from moves
        )
        update public.stats s set
            "expired" = s."expired" + d.expired, "in7" = s."in7" + d.in7, "in10" = s."in10" + d.in10,
            "in15" = s."in15" + d.in15, "in30" = s."in30" + d.in30, "updatedAt" = now()
          from d
         where s."gymId" = g and s."id" = 'expiry';
    end loop;
end
$$;

-- Brings both rows of a gym to the current day: the row "counts" is written again from the
-- sums (cheap), the row "expiry" counted again when its day has passed.
create or replace function private.refresh_stats_if_stale(gym text) returns void
language plpgsql security definer set search_path = ''
as $$
declare
    tz text := private.gym_timezone(gym);
    today date := (now() at time zone tz)::date;
begin
    if not exists (select 1 from public.stats s where s."gymId" = gym and s."id" = 'counts'
                                                  and s."day" = today and s."timezone" = tz) then
        if private.lock_counts(gym) then
            if exists (select 1 from private.gym_totals t where t.gym_id = gym) then
                perform private.write_counts(gym);
            else
                perform private.refresh_counts(gym);
            end if;
        end if;
    end if;
    if not exists (select 1 from public.stats s where s."gymId" = gym and s."id" = 'expiry'
                                                  and s."day" = today and s."timezone" = tz) then
        perform private.refresh_expiry(gym);
    end if;
end
$$;

-- Triggers -----------------------------------------------------------------------------

create or replace function private.payments_after_insert() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
    insert into public.gym_notifications ("gymId", "memberId", "memberName", "type")
    select n."gymId", n."memberId", n."memberName", 'RENEWAL'
      from new_rows n where lower(coalesce(n."type", '')) = 'renewal';
    perform private.apply_invoice_changes('{}'::public.payments[], array(select n::public.payments from new_rows n));
    return null;
end
$$;

create or replace function private.payments_after_update() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
    -- dues cleared: an invoice that still had something to pay has nothing left
    insert into public.gym_notifications ("gymId", "memberId", "memberName", "type")
    select n."gymId", n."memberId", n."memberName", 'DUE'
      from new_rows n join old_rows o on o."id" = n."id"
     where coalesce(o."remaining", 0) > 0 and coalesce(n."remaining", 0) <= 0;
    perform private.apply_invoice_changes(array(select o::public.payments from old_rows o), array(select n::public.payments from new_rows n));
    return null;
end
$$;

create or replace function private.payments_after_delete() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
    perform private.apply_invoice_changes(array(select o::public.payments from old_rows o), '{}'::public.payments[]);
    return null;
end
$$;

create or replace function private.members_after_insert() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
    insert into public.gym_notifications ("gymId", "memberId", "memberName", "type")
    select n."gymId", n."id", n."name", 'ADMISSION' from new_rows n;
    insert into public.gym_members ("gym_id", "member_id", "name", "end_date")
    select n."gymId", n."id", n."name", private.card_end(n."gymId", n."vip", n."endDate") from new_rows n
        on conflict ("gym_id", "member_id")
        do update set "name" = excluded."name", "end_date" = excluded."end_date";
    perform private.apply_member_changes('{}'::public.members[], array(select n::public.members from new_rows n));
    return null;
end
$$;

create or replace function private.members_after_update() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
    -- card holders follow the member's name and end date; a member whose key changed
    -- leaves the card-holder row of the old key (the id change function moves it first)
    insert into public.gym_members ("gym_id", "member_id", "name", "end_date")
    select n."gymId", n."id", n."name", private.card_end(n."gymId", n."vip", n."endDate") from new_rows n
        on conflict ("gym_id", "member_id")
        do update set "name" = excluded."name", "end_date" = excluded."end_date";
    delete from public.gym_members c
     using old_rows o
     where c."gym_id" = o."gymId" and c."member_id" = o."id"
       and not exists (select 1 from new_rows n where n."gymId" = o."gymId" and n."id" = o."id");
    perform private.apply_member_changes(array(select o::public.members from old_rows o), array(select n::public.members from new_rows n));
    return null;
end
$$;

create or replace function private.members_after_delete() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
    insert into public.gym_notifications ("gymId", "memberId", "memberName", "type")
    select o."gymId", o."id", o."name", 'DELETED' from old_rows o
     where exists (select 1 from public.gyms gy where gy."gymId" = o."gymId");
    delete from public.gym_members c using old_rows o
     where c."gym_id" = o."gymId" and c."member_id" = o."id";
    perform private.apply_member_changes(array(select o::public.members from old_rows o), '{}'::public.members[]);
    return null;
end
$$;

-- Today's revenue of the dashboards from the daily sums, not from every invoice.
create or replace function public.get_realtime_dashboard_stats(target_gym_id text, p_timezone text default null)
returns jsonb
language plpgsql security definer set search_path = ''
as $$
declare
    tz text;
    today date;
    r record;
    revenue numeric;
begin
    perform private.require_gym(target_gym_id);
    tz := private.note_timezone(target_gym_id, p_timezone);
    today := (now() at time zone tz)::date;
    perform private.refresh_stats_if_stale(target_gym_id);

    select count(*) as total,
           count(*) filter (where m."blocked") as blocked,
           count(*) filter (where not m."blocked" and m."markedOut") as marked_out,
           count(*) filter (where not m."blocked" and not m."markedOut" and not m."vip"
                              and m."endDate" < today::timestamp) as expired,
           count(*) filter (where not m."blocked" and not m."markedOut"
                              and (m."vip" or m."endDate" is null or m."endDate" >= today::timestamp)) as active,
           count(*) filter (where not m."blocked" and not m."markedOut" and not m."vip"
                              and m."endDate"::date = today) as today_expired
      into r
      from public.members m
     where m."gymId" = target_gym_id;

    select coalesce(sum(d.amount), 0) into revenue
      from private.gym_revenue_days d
     where d.gym_id = target_gym_id and d.day = today;

    return jsonb_build_object(
        'total', r.total,
        'active', r.active,
        'expired', r.expired,
        'blocked', r.blocked,
        'markedOut', r.marked_out,
        'todayExpired', r.today_expired,
        'todayRevenue', revenue,
        'timezone', tz);
end
$$;

-- The sums of the gyms that exist now.
do $$
declare
    g text;
begin
    for g in select gy."gymId" from public.gyms gy order by 1 loop
        perform private.refresh_counts(g);
    end loop;
end
$$;

revoke execute on all functions in schema private from public;
