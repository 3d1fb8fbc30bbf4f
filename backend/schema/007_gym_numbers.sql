-- New gym ids continue after the highest number in use. An owner sees only his own gyms,
-- so the application asks for the highest number of all gyms here; the answer tells how
-- far the numbering has gone, nothing about any gym.
create function public.highest_gym_number() returns bigint
language sql stable security definer set search_path = ''
as $$
    select coalesce(max(nullif(regexp_replace(g."gymId", '[^0-9]', '', 'g'), '')::numeric), 0)::bigint
      from public.gyms g
$$;

revoke execute on function public.highest_gym_number() from public, anon;
grant execute on function public.highest_gym_number() to authenticated, service_role;
