-- Every change of a member or an invoice row counts up the row's "rowVersion". A desk works
-- a change out from the row as it saw it (a payment adds to the paid amount and the history
-- it read) and writes it only while the row is still at that version; when another desk
-- changed the row meanwhile, the write changes nothing, and the desk reads the row again and
-- works its change out anew. Two desks paying one invoice at once both count.
--
-- Access is unchanged: the column is counted by the database alone (whatever a writer sends
-- is replaced on every update), the table policies decide as before who may update a row,
-- and the trainer's guard, which lets a trainer change only a member's workout plan, does
-- not take the counter for a change of his.

alter table public.members add column "rowVersion" bigint not null default 1;
alter table public.payments add column "rowVersion" bigint not null default 1;

create function private.next_row_version() returns trigger
language plpgsql set search_path = ''
as $$
begin
    new."rowVersion" := old."rowVersion" + 1;
    return new;
end
$$;

create trigger members_row_version before update on public.members
    for each row execute function private.next_row_version();
create trigger payments_row_version before update on public.payments
    for each row execute function private.next_row_version();

create or replace function private.members_trainer_guard() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
    if auth.uid() is null or private.can_manage(old."gymId") then
        return new;
    end if;
    if (to_jsonb(new) - 'workoutPlan' - 'avatarUrl' - 'rowVersion')
           is distinct from (to_jsonb(old) - 'workoutPlan' - 'avatarUrl' - 'rowVersion')
       or (old."avatarUrl" is not null and new."avatarUrl" is distinct from old."avatarUrl") then
        raise exception 'A trainer may change only the workout plan of a member'
            using errcode = '42501';
    end if;
    return new;
end
$$;

revoke execute on all functions in schema private from public;
