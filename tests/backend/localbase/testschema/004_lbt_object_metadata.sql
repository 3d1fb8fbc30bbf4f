-- Rewrites an object's stored metadata, as rows written before uploads were checked (or by
-- another tool) may hold it. The service key only.
create function public.lbt_set_object_metadata(p_bucket text, p_name text, p_metadata jsonb)
returns boolean
language sql volatile security definer set search_path = ''
as $$
    update storage.objects set metadata = p_metadata where bucket_id = p_bucket and name = p_name
    returning true
$$;
revoke execute on function public.lbt_set_object_metadata(text, text, jsonb) from public, anon, authenticated;
grant execute on function public.lbt_set_object_metadata(text, text, jsonb) to service_role;
