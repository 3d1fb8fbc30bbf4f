-- A table for the realtime tests: keyed by gym and id (ids repeat across gyms), each row
-- visible only to the user who wrote it, and published for realtime.
create table public.lbt_rt_items (
  "gymId" text not null,
  id bigint not null,
  name text,
  price numeric,
  owner uuid not null default auth.uid() references auth.users (id),
  primary key ("gymId", id)
);
alter table public.lbt_rt_items enable row level security;
create policy lbt_rt_items_own on public.lbt_rt_items for all to authenticated
  using (owner = auth.uid()) with check (owner = auth.uid());
grant select, insert, update, delete on public.lbt_rt_items to authenticated, service_role;
alter publication supabase_realtime add table public.lbt_rt_items;
