-- A deliberately slow call: requests made while it runs must not wait for it. It holds an
-- advisory lock while it runs, so that another session can tell (lbt_slow_running) without
-- any right to look at other sessions.
create function public.lbt_slow(seconds double precision) returns text
language sql volatile
as $$
    select pg_advisory_xact_lock(7201);
    select 'slept' from pg_sleep(seconds);
$$;

create function public.lbt_slow_running() returns boolean
language sql volatile
as $$
    select not pg_try_advisory_xact_lock(7201)
$$;

-- A slow call that many sessions can run at once; each holds a shared advisory lock while
-- it runs, so that another session can count them (lbt_naps_running).
create function public.lbt_nap(seconds double precision) returns setof text
language sql volatile
as $$
    select pg_advisory_xact_lock_shared(7202);
    select 'slept' from pg_sleep(seconds);
$$;

create function public.lbt_naps_running() returns bigint
language sql volatile
as $$
    select count(*) from pg_locks where locktype = 'advisory' and objid = 7202 and granted
$$;
