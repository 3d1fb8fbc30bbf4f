-- Trainers work with the gym's walk-in enquiries: the trainer's dashboard counts today's and
-- opens the enquiry screen, which lists them, adds one and deletes one. A trainer now
-- reads, adds and deletes the enquiries of the gyms he trains in; changing one stays with
-- the owner and reception (no screen of a trainer edits an enquiry). Members, other gyms'
-- staff and anonymous callers still reach none.

drop policy if exists enquiries_select on public.enquiries;
create policy enquiries_select on public.enquiries for select to authenticated
    using ("gymId" = any ((select private.readable_gyms())::text[]));

drop policy if exists enquiries_insert on public.enquiries;
create policy enquiries_insert on public.enquiries for insert to authenticated
    with check ("gymId" = any ((select private.readable_gyms())::text[]));

drop policy if exists enquiries_delete on public.enquiries;
create policy enquiries_delete on public.enquiries for delete to authenticated
    using ("gymId" = any ((select private.readable_gyms())::text[]));
