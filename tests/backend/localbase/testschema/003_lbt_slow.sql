-- A deliberately slow call: requests made while it runs must not wait for it.
create function public.lbt_slow(seconds double precision) returns text
language sql volatile
as $$
    select 'slept' from pg_sleep(seconds)
$$;

-- Whether a statement like p_query runs on the server now (another session's).
create function public.lbt_running(p_query text) returns boolean
language sql volatile security definer set search_path = ''
as $$
    select exists (select 1 from pg_catalog.pg_stat_activity a
                    where a.state = 'active' and a.query like p_query and a.pid <> pg_catalog.pg_backend_pid())
$$;
