-- Uploads: the bucket of member photos and receipt signatures, and who may write where.
--   members/<gymId>/<memberId>/avatar.jpg      the gym's staff (a trainer adds photos too)
--   receipt/<gymId>/<uid>_<ms>_signature.png   the owner and reception
-- Files are read through public links; listing and writing go by these policies.

insert into storage.buckets (id, name, public)
values ('gym_uploads', 'gym_uploads', true)
on conflict (id) do nothing;

-- The gym an object path belongs to, and whether the caller may write there.
create function private.upload_gym(object_name text) returns text
language sql immutable set search_path = ''
as $$
    select nullif(split_part(object_name, '/', 2), '')
$$;

create function private.may_write_upload(object_name text) returns boolean
language sql stable security definer set search_path = ''
as $$
    select case split_part(object_name, '/', 1)
             when 'members' then private.can_read(private.upload_gym(object_name))
             when 'receipt' then private.can_manage(private.upload_gym(object_name))
             else false
           end
$$;

revoke execute on all functions in schema private from public;
grant execute on function private.upload_gym(text), private.may_write_upload(text) to authenticated, service_role;

create policy gym_uploads_select on storage.objects for select to authenticated
    using (bucket_id = 'gym_uploads' and private.can_read(private.upload_gym(name)));
create policy gym_uploads_insert on storage.objects for insert to authenticated
    with check (bucket_id = 'gym_uploads' and private.may_write_upload(name));
create policy gym_uploads_update on storage.objects for update to authenticated
    using (bucket_id = 'gym_uploads' and private.may_write_upload(name))
    with check (bucket_id = 'gym_uploads' and private.may_write_upload(name));
create policy gym_uploads_delete on storage.objects for delete to authenticated
    using (bucket_id = 'gym_uploads' and private.can_manage(private.upload_gym(name)));
