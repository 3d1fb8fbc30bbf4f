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
