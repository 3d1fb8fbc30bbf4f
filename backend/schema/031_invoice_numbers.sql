-- Invoice numbers are issued by the database.
--
-- A number once issued in a gym is never issued there again: not after its invoice was
-- deleted (alone, or with its member), and not by another desk. A new invoice takes the
-- number after the highest ever issued in its gym, whichever desk or function inserts it
-- (the REST insert of a desk, renew_member and add_extra_invoice through
-- private.insert_invoice, any later function).
--
-- 1. private.invoice_numbers keeps, per gym, the highest number ever issued there. It starts
--    from the highest number stored when this runs; a gym without one gets its row with its
--    first invoice.
--
-- 2. A new invoice whose number is missing, or not above the highest ever issued, takes the
--    next number. A number above it (one a writer chose on purpose, an import) is kept and
--    becomes the highest. The gym's row is taken with a lock, so desks inserting at the same
--    moment take turns and never get one number. Invoice inserts of one gym took turns
--    already (on the gym's statistics row, until commit); this turn starts at the insert
--    itself instead of after it.
--    An upsert that meets a stored invoice is an update of it: its number stays as stored
--    or sent, and no number is issued.
--
-- 3. An update that gives an invoice a number above the highest ever issued issues it too, so
--    the next new invoice does not run into it.
--
-- The record lives in the private schema: no API role reads or writes it. The row triggers
-- reach it as their owner, so a trainer's admission invoice is numbered as the desk's is.
-- The unique key (gymId, invoiceNo) stays as the last guard.

-- 1. ---------------------------------------------------------------------------------------

create table private.invoice_numbers (
    "gymId"   text primary key,
    "highest" bigint not null
);
revoke all on private.invoice_numbers from public, anon, authenticated;
-- No policy: only its owner (the row triggers below) reaches it.
alter table private.invoice_numbers enable row level security;

insert into private.invoice_numbers ("gymId", "highest")
select p."gymId", max(p."invoiceNo")
  from public.payments p
 where p."invoiceNo" is not null
 group by p."gymId";

-- 2. ---------------------------------------------------------------------------------------

create function private.issue_invoice_number() returns trigger
language plpgsql security definer set search_path = ''
as $$
declare
    top bigint;
begin
    -- An insert over a stored invoice's id is an upsert that updates it (or an insert the
    -- primary key refuses): nothing is issued.
    if exists (select 1 from public.payments p where p."id" = new."id") then
        return new;
    end if;
    select n."highest" into top from private.invoice_numbers n where n."gymId" = new."gymId" for update;
    if not found then
        insert into private.invoice_numbers ("gymId", "highest")
        values (new."gymId", coalesce((select max(p."invoiceNo") from public.payments p
                                        where p."gymId" = new."gymId"), 0))
        on conflict ("gymId") do nothing;
        select n."highest" into top from private.invoice_numbers n where n."gymId" = new."gymId" for update;
    end if;
    if new."invoiceNo" is null or new."invoiceNo" <= top then
        new."invoiceNo" := top + 1;
    end if;
    update private.invoice_numbers n set "highest" = new."invoiceNo" where n."gymId" = new."gymId";
    return new;
end
$$;

-- Named to run last among the row triggers of an insert: whatever refuses the invoice does so
-- before the gym's number is taken, and a trainer's insert takes the member's lock (025)
-- before the number's, in the order renew_member and add_extra_invoice take them.
create trigger payments_zz_invoice_number before insert on public.payments
    for each row execute function private.issue_invoice_number();

-- 3. ---------------------------------------------------------------------------------------

create function private.note_invoice_number() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
    if new."invoiceNo" is null or new."invoiceNo" is not distinct from old."invoiceNo" then
        return new;
    end if;
    insert into private.invoice_numbers as n ("gymId", "highest")
    values (new."gymId", greatest(new."invoiceNo", (select max(p."invoiceNo") from public.payments p
                                                     where p."gymId" = new."gymId")))
    on conflict ("gymId") do update set "highest" = greatest(n."highest", excluded."highest");
    return new;
end
$$;

create trigger payments_zz_invoice_number_update before update of "invoiceNo" on public.payments
    for each row execute function private.note_invoice_number();

revoke execute on function private.issue_invoice_number(), private.note_invoice_number() from public;
