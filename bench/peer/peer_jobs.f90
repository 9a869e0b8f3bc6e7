! The GNU Fortran side of the peer benchmarks: the same jobs as zrt_jobs, on the same values
! and the same input files (zrt_jobs --data writes them), timed the same way.
!
!   peer_jobs --list                    the job names, one a line
!   peer_jobs JOB DATADIR OUTFILE N     runs JOB, prints nanoseconds per reported unit (a
!                                       value, or as zrt_jobs --list says)
!
! Buffering is the environment's: the script sets GFORTRAN_UNBUFFERED_ALL for the
! unbuffered jobs.  The timed part runs in peer_timed, which bench/count_instructions.sh has
! callgrind count.  Adding a job: one CASE here, one line in zrt_jobs.cpp's table.
module peer_data
  implicit none
  ! 1 MiB records: one for every big_per values of N; OPEN, WRITE, CLOSE: a unit for every
  ! oc_per values.
  integer, parameter :: big_values = 131072, big_per = 4000, big_period = 1000, oc_per = 100
  character(len=256) :: dir, out
  integer :: n
  real(8), allocatable :: x(:), y(:), b(:)
  integer(4), allocatable :: k(:), m(:)
contains
  subroutine peer_timed(job)
    use peer_nml
    character(len=*), intent(in) :: job
    integer :: i, u

    select case (job)
    case ('list_write_real8_1')
      open (77, file=out, status='replace')
      do i = 1, n
        write (77, *) x(i)
      end do
      close (77)
    case ('list_write_real8_10')
      open (77, file=out, status='replace')
      do i = 1, n, 10
        write (77, *) x(i:i + 9)
      end do
      close (77)
    case ('list_write_int4_1')
      open (77, file=out, status='replace')
      do i = 1, n
        write (77, *) k(i)
      end do
      close (77)
    case ('list_write_int4_10')
      open (77, file=out, status='replace')
      do i = 1, n, 10
        write (77, *) k(i:i + 9)
      end do
      close (77)
    case ('fmt_write_real8_1')
      open (77, file=out, status='replace')
      do i = 1, n
        write (77, '(ES24.15E3)') x(i)
      end do
      close (77)
    case ('fmt_write_real8_10')
      open (77, file=out, status='replace')
      do i = 1, n, 10
        write (77, '(10ES24.15E3)') x(i:i + 9)
      end do
      close (77)
    case ('fmt_write_f10_3_10')
      open (77, file=out, status='replace')
      do i = 1, n, 10
        write (77, '(10F10.3)') x(i:i + 9)
      end do
      close (77)
    case ('fmt_write_int4_10')
      open (77, file=out, status='replace')
      do i = 1, n, 10
        write (77, '(10I12)') k(i:i + 9)
      end do
      close (77)
    case ('list_read_real8_10')
      open (77, file=trim(dir)//'/list_real8_10.txt', status='old')
      do i = 1, n, 10
        read (77, *) y(i:i + 9)
      end do
      close (77)
    case ('list_read_real8_1')
      open (77, file=trim(dir)//'/list_real8_1.txt', status='old')
      do i = 1, n
        read (77, *) y(i)
      end do
      close (77)
    case ('list_read_es24_10')
      open (77, file=trim(dir)//'/es24_10.txt', status='old')
      do i = 1, n, 10
        read (77, *) y(i:i + 9)
      end do
      close (77)
    case ('fmt_read_real8_10')
      open (77, file=trim(dir)//'/es24_10.txt', status='old')
      do i = 1, n, 10
        read (77, '(10ES24.15E3)') y(i:i + 9)
      end do
      close (77)
    case ('fmt_read_int4_10')
      open (77, file=trim(dir)//'/i12_10.txt', status='old')
      do i = 1, n, 10
        read (77, '(10I12)') m(i:i + 9)
      end do
      close (77)
    case ('unf_write_real8_10')
      open (77, file=out, form='unformatted', status='replace')
      do i = 1, n, 10
        write (77) x(i:i + 9)
      end do
      close (77)
    case ('unf_read_real8_10')
      open (77, file=trim(dir)//'/unf_real8_10.bin', form='unformatted', status='old')
      do i = 1, n, 10
        read (77) y(i:i + 9)
      end do
      close (77)
    case ('unf_write_real8_1')
      open (77, file=out, form='unformatted', status='replace')
      do i = 1, n
        write (77) x(i)
      end do
      close (77)
    case ('unf_write_int4_10')
      open (77, file=out, form='unformatted', status='replace')
      do i = 1, n, 10
        write (77) k(i:i + 9)
      end do
      close (77)
    case ('unf_read_real8_1')
      open (77, file=trim(dir)//'/unf_real8_1.bin', form='unformatted', status='old')
      do i = 1, n
        read (77) y(i)
      end do
      close (77)
    case ('unf_write_1mib')
      open (77, file=out, form='unformatted', status='replace')
      do i = 1, big_records()
        write (77) b
      end do
      close (77)
    case ('unf_read_1mib')
      open (77, file=trim(dir)//'/unf_1mib.bin', form='unformatted', status='old')
      do i = 1, big_records()
        read (77) b
      end do
      close (77)
    case ('nml_read_real8_10')
      open (77, file=trim(dir)//'/nml_10.txt', status='old')
      call nml_read_10(77, y, n)
      close (77)
    case ('nml_read_real8_100')
      open (77, file=trim(dir)//'/nml_100.txt', status='old')
      call nml_read_100(77, y, n)
      close (77)
    case ('nml_read_real8_1000')
      open (77, file=trim(dir)//'/nml_1000.txt', status='old')
      call nml_read_1000(77, y, n)
      close (77)
    case ('open_close_10', 'open_close_10000')
      do i = 1, n / oc_per
        open (newunit=u, file=out, status='replace')
        write (u, *) x(i)
        close (u)
      end do
    end select
  end subroutine peer_timed

  integer function big_records()
    big_records = max(1, n / big_per)
  end function big_records
end module peer_data

program peer_jobs
  use peer_data
  implicit none
  integer, parameter :: njobs = 25
  character(len=24), parameter :: jobs(njobs) = [character(len=24) :: &
    'list_write_real8_1', 'list_write_real8_10', 'list_write_int4_1', 'list_write_int4_10', &
    'fmt_write_real8_1', 'fmt_write_real8_10', 'fmt_write_int4_10', &
    'list_read_real8_10', 'list_read_real8_1', 'list_read_es24_10', &
    'fmt_read_real8_10', 'fmt_read_int4_10', &
    'unf_write_real8_10', 'unf_read_real8_10', 'unf_write_int4_10', 'unf_read_real8_1', &
    'unf_write_real8_1', &
    'fmt_write_f10_3_10', &
    'unf_write_1mib', 'unf_read_1mib', &
    'nml_read_real8_10', 'nml_read_real8_100', 'nml_read_real8_1000', &
    'open_close_10', 'open_close_10000']
  character(len=256) :: job
  character(len=32) :: arg
  integer :: i, u, units, background
  integer(8) :: t0, t1, rate
  real(8) :: check

  call get_command_argument(1, job)
  if (job == '--list') then
    do i = 1, njobs
      print '(A)', trim(jobs(i))
    end do
    stop
  end if
  if (.not. any(jobs == job)) then
    write (0, '(A)') 'peer_jobs: no job '//trim(job)
    error stop 2
  end if
  call get_command_argument(2, dir)
  call get_command_argument(3, out)
  call get_command_argument(4, arg)
  read (arg, *) n
  allocate (x(n), y(n), k(n), m(n), b(big_values))
  y = 0
  open (newunit=u, file=trim(dir)//'/reals.bin', access='stream', form='unformatted', status='old')
  read (u) x
  close (u)
  open (newunit=u, file=trim(dir)//'/ints.bin', access='stream', form='unformatted', status='old')
  read (u) k
  close (u)
  ! The values of a 1 MiB record: the first big_period values over and over.
  do i = 1, big_values
    b(i) = x(mod(i - 1, min(n, big_period)) + 1)
  end do

  ! The units that stand open while the OPEN, WRITE, CLOSE job runs, opened untimed.
  background = 0
  if (job == 'open_close_10') background = 10
  if (job == 'open_close_10000') background = 10000
  do i = 0, background - 1
    write (arg, '(I0)') i
    open (1000 + i, file=trim(out)//'.bg'//trim(arg), status='replace')
  end do

  call system_clock(t0, rate)
  call peer_timed(trim(job))
  call system_clock(t1)

  ! What was read must be what was written, or the job did not do its work.
  select case (trim(job))
  case ('unf_read_real8_10', 'unf_read_real8_1')
    if (any(y /= x)) error stop 'peer_jobs: values read differ'
  case ('unf_read_1mib')
    do i = 1, big_values
      if (b(i) /= x(mod(i - 1, min(n, big_period)) + 1)) error stop 'peer_jobs: values read differ'
    end do
  case ('list_read_real8_10', 'list_read_real8_1')
    check = maxval(abs(y - x) / max(abs(x), 1d-300))
    if (check > 1d-8) error stop 'peer_jobs: values read differ'
  case ('nml_read_real8_10', 'nml_read_real8_100', 'nml_read_real8_1000')
    i = n
    if (job == 'nml_read_real8_10') i = n / 10 * 10
    if (job == 'nml_read_real8_100') i = n / 100 * 100
    if (job == 'nml_read_real8_1000') i = n / 1000 * 1000
    check = maxval(abs(y(1:i) - x(1:i)) / max(abs(x(1:i)), 1d-300))
    if (check > 1d-8) error stop 'peer_jobs: values read differ'
  case ('list_read_es24_10', 'fmt_read_real8_10')
    check = maxval(abs(y - x) / max(abs(x), 1d-300))
    if (check > 1d-14) error stop 'peer_jobs: values read differ'
  case ('fmt_read_int4_10')
    if (any(m /= k)) error stop 'peer_jobs: values read differ'
  end select

  units = n
  if (job(1:4) == 'unf_' .and. index(job, '1mib') > 0) units = big_records()
  if (job(1:11) == 'open_close_') units = n / oc_per
  print '(F0.3)', real(t1 - t0, 8) * (1d9 / real(rate, 8)) / real(units, 8)
end program peer_jobs
