-- A statement that adds many invoices costs what it adds. Each new invoice wrote the gym's
-- highest issued number back to its record row, and every such write left another version
-- of that one row, which the next invoice of the same statement walked through to find the
-- row again: a thousand invoices in one request took half a second, eight thousand took
-- fourteen, the time growing with the square of their number while the gym's other desks
-- waited on the record's lock.
--
-- An invoice still takes the gym's record row with its lock (desks of the gym take turns
-- from the first invoice on) and the next number after the highest issued, as 038 says, but
-- the highest is the larger of the record and the largest number an invoice of the gym
-- carries above it (found through the key on gym and number: the invoices this statement
-- added before are seen there). The record is written once, by the statement, after its
-- last row: it holds the highest number the statement issued. Numbers beyond 2^53 - 1 are
-- passed over as before and are never the highest.
--
-- The look-ups name the order of the key on gym and number, so that the planner takes that
-- key even where the table still looks empty to it (a new project, a gym's first import):
-- any other index of the gym read all of the gym's invoices, again for every row.

create or replace function private.issue_invoice_number() returns trigger
language plpgsql security definer set search_path = ''
as $$
declare
    top bigint;
    above bigint;
    n bigint;
begin
    -- An insert over a stored invoice's id is an upsert that updates it (or an insert the
    -- primary key refuses): nothing is issued, and the update keeps the stored number.
    if exists (select 1 from public.payments p where p."id" = new."id") then
        return new;
    end if;
    select r."highest" into top from private.invoice_numbers r where r."gymId" = new."gymId" for update;
    if not found then
        insert into private.invoice_numbers ("gymId", "highest")
        values (new."gymId", private.highest_issued_number(new."gymId"))
        on conflict ("gymId") do nothing;
        select r."highest" into top from private.invoice_numbers r where r."gymId" = new."gymId" for update;
    end if;
    -- Numbers this statement issued before this row, not yet in the record.
    select p."invoiceNo" into above from public.payments p
     where p."gymId" = new."gymId" and p."invoiceNo" > top and p."invoiceNo" <= 9007199254740991
     order by p."gymId" desc, p."invoiceNo" desc limit 1;
    n := greatest(top, coalesce(above, top)) + 1;
    -- No invoice of the gym carries a number between the highest and 2^53 - 1 above n; beyond
    -- lie only numbers a writer once named, which are passed over. The gym's turn is ours, so
    -- none is taken meanwhile.
    while n > 9007199254740991
          and exists (select 1 from public.payments p where p."gymId" = new."gymId" and p."invoiceNo" = n) loop
        n := n + 1;
    end loop;
    new."invoiceNo" := n;
    return new;
end
$$;

create function private.record_issued_numbers() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
    update private.invoice_numbers r
       set "highest" = s.top
      from (select n."gymId", max(n."invoiceNo") as top
              from new_rows n
             where n."invoiceNo" <= 9007199254740991
             group by n."gymId") s
     where r."gymId" = s."gymId" and r."highest" < s.top;
    return null;
end
$$;

create trigger payments_zz_issued_numbers after insert on public.payments
    referencing new table as new_rows
    for each statement execute function private.record_issued_numbers();

revoke execute on function private.record_issued_numbers() from public;
