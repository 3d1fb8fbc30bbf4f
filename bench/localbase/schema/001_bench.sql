-- A small table for single-row reads.
create table public.bench_items (
  id bigint primary key,
  name text not null,
  price numeric not null,
  created_at timestamptz not null default now()
);
grant select on public.bench_items to anon, authenticated;
insert into public.bench_items (id, name, price)
select i, 'item ' || i, (i * 1.5)::numeric from generate_series(1, 1000) i;
