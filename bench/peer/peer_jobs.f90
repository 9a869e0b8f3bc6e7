! The GNU Fortran side of the peer benchmarks: the same jobs as zrt_jobs, on the same
! values (read from the files zrt_jobs --data writes), timed the same way.
!
!   peer_jobs --list                    the job names, one a line
!   peer_jobs JOB DATADIR OUTFILE N     runs JOB on N values, prints nanoseconds per value
!
! Buffering is the environment's: the script sets GFORTRAN_UNBUFFERED_ALL for the
! unbuffered jobs.  Adding a job: one CASE here, one line in zrt_jobs.cpp's table.
program peer_jobs
  implicit none
  integer, parameter :: njobs = 19
  character(len=24), parameter :: jobs(njobs) = [character(len=24) :: &
    'list_write_real8_1', 'list_write_real8_10', 'list_write_int4_1', 'list_write_int4_10', &
    'fmt_write_real8_1', 'fmt_write_real8_10', 'fmt_write_int4_10', &
    'list_read_real8_10', 'list_read_int4_10', 'list_read_real8_1', 'list_read_es24_10', &
    'fmt_read_real8_10', 'fmt_read_int4_10', &
    'unf_write_real8_10', 'unf_read_real8_10', 'unf_write_int4_10', 'unf_read_real8_1', &
    'unf_write_real8_1', &
    'fmt_write_f10_3_10']
  character(len=256) :: job, dir, out
  character(len=32) :: arg
  integer :: n, i, u
  real(8), allocatable :: x(:), y(:)
  integer(4), allocatable :: k(:), m(:)
  integer(8) :: t0, t1, rate
  real(8) :: check

  call get_command_argument(1, job)
  if (job == '--list') then
    do i = 1, njobs
      print '(A)', trim(jobs(i))
    end do
    stop
  end if
  call get_command_argument(2, dir)
  call get_command_argument(3, out)
  call get_command_argument(4, arg)
  read (arg, *) n
  allocate (x(n), y(n), k(n), m(n))
  open (newunit=u, file=trim(dir)//'/reals.bin', access='stream', form='unformatted', status='old')
  read (u) x
  close (u)
  open (newunit=u, file=trim(dir)//'/ints.bin', access='stream', form='unformatted', status='old')
  read (u) k
  close (u)

  ! The read jobs read a file this program writes first, untimed.
  select case (trim(job))
  case ('list_read_real8_10')
    open (77, file=out, status='replace')
    do i = 1, n, 10
      write (77, *) x(i:i + 9)
    end do
    close (77)
  case ('list_read_real8_1')
    open (77, file=out, status='replace')
    do i = 1, n
      write (77, *) x(i)
    end do
    close (77)
  case ('list_read_es24_10')
    open (77, file=out, status='replace')
    do i = 1, n, 10
      write (77, '(10ES24.15E3)') x(i:i + 9)
    end do
    close (77)
  case ('list_read_int4_10')
    open (77, file=out, status='replace')
    do i = 1, n, 10
      write (77, *) k(i:i + 9)
    end do
    close (77)
  case ('fmt_read_real8_10')
    open (77, file=out, status='replace')
    do i = 1, n, 10
      write (77, '(10ES24.15E3)') x(i:i + 9)
    end do
    close (77)
  case ('fmt_read_int4_10')
    open (77, file=out, status='replace')
    do i = 1, n, 10
      write (77, '(10I12)') k(i:i + 9)
    end do
    close (77)
  case ('unf_read_real8_10')
    open (77, file=out, form='unformatted', status='replace')
    do i = 1, n, 10
      write (77) x(i:i + 9)
    end do
    close (77)
  case ('unf_read_real8_1')
    open (77, file=out, form='unformatted', status='replace')
    do i = 1, n
      write (77) x(i)
    end do
    close (77)
  end select

  call system_clock(t0, rate)
  select case (trim(job))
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
    open (77, file=out, status='old')
    do i = 1, n, 10
      read (77, *) y(i:i + 9)
    end do
    close (77)
  case ('list_read_real8_1')
    open (77, file=out, status='old')
    do i = 1, n
      read (77, *) y(i)
    end do
    close (77)
  case ('list_read_es24_10')
    open (77, file=out, status='old')
    do i = 1, n, 10
      read (77, *) y(i:i + 9)
    end do
    close (77)
  case ('list_read_int4_10')
    open (77, file=out, status='old')
    do i = 1, n, 10
      read (77, *) m(i:i + 9)
    end do
    close (77)
  case ('fmt_read_real8_10')
    open (77, file=out, status='old')
    do i = 1, n, 10
      read (77, '(10ES24.15E3)') y(i:i + 9)
    end do
    close (77)
  case ('fmt_read_int4_10')
    open (77, file=out, status='old')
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
    open (77, file=out, form='unformatted', status='old')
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
    open (77, file=out, form='unformatted', status='old')
    do i = 1, n
      read (77) y(i)
    end do
    close (77)
  case default
    write (0, '(A)') 'peer_jobs: no job '//trim(job)
    error stop 2
  end select
  call system_clock(t1)

  ! What was read must be what was written, or the job did not do its work.
  select case (trim(job))
  case ('list_read_real8_10', 'list_read_real8_1', 'unf_read_real8_10', 'unf_read_real8_1')
    if (any(y /= x)) error stop 'peer_jobs: values read differ'
  case ('list_read_es24_10')
    check = maxval(abs(y - x) / max(abs(x), 1d-300))
    if (check > 1d-14) error stop 'peer_jobs: values read differ'
  case ('fmt_read_real8_10')
    check = maxval(abs(y - x) / max(abs(x), 1d-300))
    if (check > 1d-14) error stop 'peer_jobs: values read differ'
  case ('list_read_int4_10', 'fmt_read_int4_10')
    if (any(m /= k)) error stop 'peer_jobs: values read differ'
  end select
  print '(F0.3)', real(t1 - t0, 8) * (1d9 / real(rate, 8)) / real(n, 8)
end program peer_jobs
