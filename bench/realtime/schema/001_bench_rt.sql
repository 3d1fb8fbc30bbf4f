-- One published table for the realtime latency runs.
create table public.bench_rt (
  "gymId" text not null,
  id bigint not null,
  name text,
  primary key ("gymId", id)
);
grant select, insert, update, delete on public.bench_rt to anon, authenticated, service_role;
alter publication supabase_realtime add table public.bench_rt;
