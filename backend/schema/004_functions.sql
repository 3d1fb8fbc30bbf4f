-- Functions the application calls (RPC). Each refuses a gym the caller may not see, and
-- takes "today" in the caller's IANA time zone (p_timezone), which it also remembers as the
-- gym's zone for the statistics rows.

-- Staff of the gym (owner, reception, trainer) or the service key.
create function private.may_read(gym text) returns boolean
language sql stable security definer set search_path = ''
as $$
    select coalesce(auth.jwt() ->> 'role', '') = 'service_role' or private.can_read(gym)
$$;

create function private.require_gym(gym text) returns void
language plpgsql stable security definer set search_path = ''
as $$
begin
    if gym is null or not private.may_read(gym) then
        raise exception 'Not allowed for this gym' using errcode = '42501';
    end if;
end
$$;

-- Remembers the zone the gym's dashboards run in; returns the zone to use now.
create function private.note_timezone(gym text, p_timezone text) returns text
language plpgsql security definer set search_path = ''
as $$
declare
    tz text := private.valid_timezone(p_timezone);
begin
    if tz is null then
        return private.gym_timezone(gym);
    end if;
    insert into private.gym_clock (gym_id, timezone) values (gym, tz)
        on conflict (gym_id) do update set timezone = excluded.timezone
        where private.gym_clock.timezone is distinct from excluded.timezone;
    return tz;
end
$$;

-- Member counts and today's tiles of the dashboards:
--   total      every member;
--   blocked    blocked members;
--   markedOut  marked-out members who are not blocked;
--   expired    other members, not VIP, whose end date lies before today;
--   active     the rest (VIP, or ending today or later);
--   todayExpired  members (not VIP, not blocked, not marked out) whose end date is today;
--   todayRevenue  money received today.
create function public.get_realtime_dashboard_stats(target_gym_id text, p_timezone text default null)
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

    select coalesce(sum(g.amount), 0) into revenue
      from private.gym_receipts(target_gym_id) g
     where g.at::date = today;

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

-- Today's member events of a gym, newest first: admissions, renewals, cleared dues and
-- deletions as they happened, then birthdays and memberships ending today.
-- Each row: type, memberId, memberName and, where the event has a time, createdAt.
create function public.get_today_notifications(target_gym_id text, p_timezone text default null)
returns jsonb
language plpgsql security definer set search_path = ''
as $$
declare
    tz text;
    today date;
    events jsonb;
begin
    perform private.require_gym(target_gym_id);
    tz := private.note_timezone(target_gym_id, p_timezone);
    today := (now() at time zone tz)::date;

    select coalesce(jsonb_agg(e.row order by e.ord, e.at desc nulls last, e.n), '[]'::jsonb)
      into events
      from (
        select 0 as ord, n."createdAt" as at, n."id" as n,
               jsonb_build_object('type', n."type", 'memberId', n."memberId", 'memberName', n."memberName",
                                  'createdAt', to_char(n."createdAt" at time zone 'UTC',
                                                       'YYYY-MM-DD"T"HH24:MI:SS.MS') || '+00:00') as row
          from public.gym_notifications n
         where n."gymId" = target_gym_id
           and (n."createdAt" at time zone tz)::date = today
        union all
        select 1, null, null,
               jsonb_build_object('type', 'BIRTHDAY', 'memberId', m."id", 'memberName', m."name")
          from public.members m
         where m."gymId" = target_gym_id
           and not m."blocked"
           and extract(month from m."birthdate") = extract(month from today)
           and extract(day from m."birthdate") = extract(day from today)
        union all
        select 2, null, null,
               jsonb_build_object('type', 'EXPIRED', 'memberId', m."id", 'memberName', m."name",
                                  'createdAt', to_char(m."endDate", 'YYYY-MM-DD"T"HH24:MI:SS.MS'))
          from public.members m
         where m."gymId" = target_gym_id
           and not m."vip" and not m."blocked" and not m."markedOut"
           and m."endDate"::date = today
      ) e;
    return events;
end
$$;

-- Recomputes the gym's statistics rows now; returns the row "counts".
create function public.recalculate_revenue(target_gym_id text)
returns jsonb
language plpgsql security definer set search_path = ''
as $$
declare
    result jsonb;
begin
    perform private.require_gym(target_gym_id);
    perform private.refresh_counts(target_gym_id);
    perform private.refresh_expiry(target_gym_id);
    select to_jsonb(s) into result from public.stats s
     where s."gymId" = target_gym_id and s."id" = 'counts';
    return result;
end
$$;

revoke execute on all functions in schema private from public;
revoke execute on function public.get_realtime_dashboard_stats(text, text),
    public.get_today_notifications(text, text), public.recalculate_revenue(text) from public, anon;
grant execute on function public.get_realtime_dashboard_stats(text, text),
    public.get_today_notifications(text, text), public.recalculate_revenue(text)
    to authenticated, service_role;
