-- Today's invoices read through indexes.
--
-- A desk reads the invoices of its gym dated, made, changed or paid within the day (its
-- figures of the day) at its start and again after each of its payments, renewals and
-- admissions. Only the invoice's date had an index, so the read went through every invoice
-- of the gym, a time that grew with the gym (~8 ms of the database's time at 20,000 invoices)
-- after every payment. With an index on each of the other three times the read takes the four
-- ranges of the day from the indexes and reads only the day's rows (~2 ms there).

create index payments_gym_time_idx on public.payments ("gymId", "time");
create index payments_gym_updated_at_idx on public.payments ("gymId", "updatedAt");
create index payments_gym_paid_at_idx on public.payments ("gymId", "paidAt");
