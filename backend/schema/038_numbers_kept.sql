-- Numbers a writer names skip, exhaust or reset no numbering: a gym's invoice numbers are the
-- database's alone, whoever writes (a desk, a trainer, a function, a caller through the API,
-- the service key), and new gym ids go on after the gyms numbered in sequence.
--
-- 031 issued the next number to a new invoice that named none or a used one, but kept a
-- number named above the highest and let an update raise a number: one invoice named
-- 9223372036854775807 left the gym no number to issue (every later invoice failed, even
-- after that one was deleted), and one named 10^12 made every later receipt of the gym
-- #1000000000001 and on. An invoice that went with its member into another gym of the same
-- owner took its number into that gym's numbering, where the gym's next invoice ran into it.
--
-- 1. A new invoice takes the next number of its gym, always: a number the writer names is not
--    taken (the stored row, which an insert can ask back, carries the issued one). The next
--    number follows the highest ever issued in the gym, passing over any number an invoice of
--    the gym carries already. An upsert that meets a stored invoice is an update of it (2).
--
-- 2. A stored invoice keeps its number and its gym. An update that names the number it has
--    passes (a desk sends an invoice back whole); one that names another number is refused
--    (SQLSTATE 428C9, as for a column the database generates), and so is one that moves the
--    invoice to another gym (23514). Refusing tells the writer that its row is not what it
--    thinks; ignoring the number would store the rest of such a write as if it held.
--
-- 3. A member stays in the gym he was added to (23514 otherwise): his invoices follow his key
--    through their foreign key, and from his admission on rows of his gym are keyed by him
--    (his card, the day's notifications, his attendance), which would either go with him or
--    be left behind under his id. The program has no such move. A new member id within the
--    gym (change_member_id, save_member_edit) still takes his rows along.
--
-- 4. Repair: a gym whose highest issued number is beyond 2^53 - 1 got there by a number a
--    writer named (no gym issues that many), and at the top of the range it cannot issue at
--    all. Beyond 2^53 a number is also no longer exact in readers that hold JSON numbers as
--    doubles. Its numbering goes on after the highest number its invoices carry up to
--    there; the invoices that carry the larger numbers keep them (they may be printed), and
--    the numbering passes over them (1). (The number of an invoice deleted just before the
--    jump, above every number stored below it, may come again there: such a gym could issue
--    no number at all otherwise.) A gym pushed to a large number below that bound
--    (10^12, say) keeps numbering from where it is: its receipts since carry those numbers,
--    and going back below them could give again the number of an invoice deleted before the
--    jump, which the record was the only one to remember.
--
-- 5. New gym ids continue after the highest gym number in use (highest_gym_number), which any
--    signed-in account could push the same way: a gym it made as GYM9223372036854775807 left
--    every new owner a next number beyond the range (his workspace could not be made), one
--    with more digits made the call fail. Gym numbers beyond 2^53 - 1 are not counted there
--    (the program never makes one): new owners go on after the gyms numbered in sequence.

-- Helpers ------------------------------------------------------------------------------------

-- The highest invoice number of a gym that a gym's own numbering can have reached: numbers
-- beyond 2^53 - 1 were named by a writer. 0 when none.
create function private.highest_issued_number(gym text) returns bigint
language plpgsql stable security definer set search_path = ''
as $$
begin
    return greatest(coalesce((select max(p."invoiceNo") from public.payments p
                               where p."gymId" = gym and p."invoiceNo" <= 9007199254740991), 0), 0);
end
$$;

-- 1. ---------------------------------------------------------------------------------------

create or replace function private.issue_invoice_number() returns trigger
language plpgsql security definer set search_path = ''
as $$
declare
    top bigint;
    n bigint;
begin
    -- An insert over a stored invoice's id is an upsert that updates it (or an insert the
    -- primary key refuses): nothing is issued, and the update keeps the stored number (2).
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
    n := top + 1;
    -- Inserts of the gym take turns on its record, so no other one can take n meanwhile.
    while exists (select 1 from public.payments p where p."gymId" = new."gymId" and p."invoiceNo" = n) loop
        n := n + 1;
    end loop;
    new."invoiceNo" := n;
    update private.invoice_numbers r set "highest" = n where r."gymId" = new."gymId";
    return new;
end
$$;

-- 2. ---------------------------------------------------------------------------------------

drop trigger payments_zz_invoice_number_update on public.payments;
drop function private.note_invoice_number();

create function private.invoice_keeps_number() returns trigger
language plpgsql set search_path = ''
as $$
begin
    if new."gymId" is distinct from old."gymId" then
        raise exception 'An invoice stays in the gym that issued it'
            using errcode = '23514',
                  hint = 'A member''s invoices cannot be moved to another gym.';
    end if;
    raise exception 'An invoice keeps the number the database issued it (%)', old."invoiceNo"
        using errcode = '428C9',
              hint = 'Leave "invoiceNo" out of the write, or send the number the invoice has.';
end
$$;

create trigger payments_invoice_number_kept before update on public.payments
    for each row when (new."invoiceNo" is distinct from old."invoiceNo" or new."gymId" is distinct from old."gymId")
    execute function private.invoice_keeps_number();

-- 3. ---------------------------------------------------------------------------------------

create function private.member_stays_in_gym() returns trigger
language plpgsql set search_path = ''
as $$
begin
    raise exception 'A member stays in the gym he was added to'
        using errcode = '23514',
              hint = 'His invoices, card and attendance belong to that gym; add him to the other gym as a new member.';
end
$$;

create trigger members_stay_in_gym before update on public.members
    for each row when (new."gymId" is distinct from old."gymId")
    execute function private.member_stays_in_gym();

-- 4. ---------------------------------------------------------------------------------------

update private.invoice_numbers r
   set "highest" = private.highest_issued_number(r."gymId")
 where r."highest" > 9007199254740991;

-- 5. ---------------------------------------------------------------------------------------

create or replace function public.highest_gym_number() returns bigint
language sql stable security definer set search_path = ''
as $$
    select coalesce(max(x.n), 0)::bigint
      from (select nullif(regexp_replace(g."gymId", '[^0-9]', '', 'g'), '')::numeric as n from public.gyms g) x
     where x.n <= 9007199254740991
$$;

revoke execute on function private.highest_issued_number(text), private.issue_invoice_number(),
    private.invoice_keeps_number(), private.member_stays_in_gym() from public;
