-- The dashboards' member counts by the day rule of every list, chip and window: a plan whose
-- end falls on today (at any time) has expired, one ending tomorrow or later is active.
-- Members are counted as the statistics row "expiry" already counts its windows (expired:
-- an end before tomorrow 00:00), so the "Expired" figure, the expired window and the
-- expired list name the same members. A member without an end date (and not VIP) has no
-- plan running: neither active nor expired.
--
-- Access is unchanged: the function runs as before for the gym's staff only.

create or replace function public.get_realtime_dashboard_stats(target_gym_id text, p_timezone text default null)
returns jsonb
language plpgsql security definer set search_path = ''
as $$
declare
    tz text;
    today date;
    tomorrow timestamp;
    r record;
    revenue numeric;
begin
    perform private.require_gym(target_gym_id);
    tz := private.note_timezone(target_gym_id, p_timezone);
    today := (now() at time zone tz)::date;
    tomorrow := (today + 1)::timestamp;
    perform private.refresh_stats_if_stale(target_gym_id);

    select count(*) as total,
           count(*) filter (where m."blocked") as blocked,
           count(*) filter (where not m."blocked" and m."markedOut") as marked_out,
           count(*) filter (where not m."blocked" and not m."markedOut" and not m."vip"
                              and m."endDate" < tomorrow) as expired,
           count(*) filter (where not m."blocked" and not m."markedOut"
                              and (m."vip" or m."endDate" >= tomorrow)) as active,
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

