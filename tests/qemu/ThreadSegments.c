/* Preloaded into the 32-bit Wine processes that run under qemu-user (i386 guest), so that each
 * thread keeps its own %gs and %fs bases.
 *
 * qemu-user keeps one descriptor table for all the threads of a process, so the thread-area
 * entries that Linux keeps per thread (set_thread_area) are shared: each new thread overwrites the
 * entry that every thread's %gs selector names. A thread that loads its selector again gets the
 * newest thread's base, and 32-bit Wine loads %fs and %gs again in every signal handler and qemu
 * on every return from one: the thread then works with another thread's TEB and C library data
 * (its server pipes among them), and dies with "partial write", "Bad file descriptor" or a fault.
 *
 * Entries of the local descriptor table are not overwritten by other threads: each thread here
 * gets one of its own for %gs, with the base that the C library gave it. The free thread-area
 * entries are taken at the start, so that Wine keeps %fs in the local table as well (it falls
 * back to that where set_thread_area has nothing left, and then leaves the first 512 entries to
 * the C library because %gs is already a local-table selector).
 *
 * Built with the host's compiler for i386, with no C library headers (none are installed for
 * i386): the few system calls are made directly, and libc.so.6 is linked for dlsym, malloc and
 * free only. */

typedef unsigned int u32;

/* struct user_desc of set_thread_area and modify_ldt. */
struct segment {
    u32 entry_number;
    u32 base_addr;
    u32 limit;
    u32 flags;
};
enum { SEG_32BIT = 1, LIMIT_IN_PAGES = 1 << 4, USEABLE = 1 << 6 };
enum { SYS_MODIFY_LDT = 123, SYS_RT_SIGPROCMASK = 175, SYS_SET_THREAD_AREA = 243 };
enum { MODIFY_LDT_WRITE = 0x11, SIG_BLOCK_ = 0, SIG_SETMASK_ = 2, EAGAIN_ = 11 };
/* Local-table entries 1..511: Wine's own start at 512. */
enum { FIRST_ENTRY = 1, ENTRIES = 511 };

extern void* dlsym(void* handle, const char* name);
extern void* malloc(__SIZE_TYPE__ size);
extern void free(void* block);
#define RTLD_NEXT_ ((void*)-1)

static long syscall3(long number, long a, long b, long c) {
    long result;
    __asm__ volatile("int $0x80" : "=a"(result) : "0"(number), "b"(a), "c"(b), "d"(c) : "memory");
    return result;
}

static long set_signal_mask(long how, const u32* set, u32* old) {
    long result;
    __asm__ volatile("int $0x80"
                     : "=a"(result)
                     : "0"(SYS_RT_SIGPROCMASK), "b"(how), "c"(set), "d"(old), "S"(8)
                     : "memory");
    return result;
}

/* The C library's thread block starts with a pointer to itself: the base of %gs. */
static u32 gs_base(void) {
    u32 base;
    __asm__ volatile("movl %%gs:0,%0" : "=r"(base));
    return base;
}

static u32 gs_selector(void) {
    u32 selector = 0;
    __asm__ volatile("movw %%gs,%w0" : "=r"(selector));
    return selector & 0xffff;
}

static void load_gs(u32 selector) {
    __asm__ volatile("movw %w0,%%gs" : : "r"(selector) : "memory");
}

static unsigned char taken[ENTRIES];
static u32 next_entry;
static int table_lock;
/* The C library's thread-area selector, whose entry clone() sets for each new thread. */
static u32 thread_area_selector;

static void lock(void) {
    while (__atomic_exchange_n(&table_lock, 1, __ATOMIC_ACQUIRE)) {
    }
}

static void unlock(void) {
    __atomic_store_n(&table_lock, 0, __ATOMIC_RELEASE);
}

/* Gives the calling thread a local-table entry with its own %gs base and loads it. Entries are
 * handed out round the table, so an ended thread's entry is the last to be given again. */
static void own_gs(void) {
    u32 base = gs_base();
    u32 index;
    u32 tried = 0;
    lock();
    for (index = next_entry; tried < ENTRIES && taken[index]; ++tried) {
        index = (index + 1) % ENTRIES;
    }
    if (tried == ENTRIES) {
        unlock();
        return;
    }
    taken[index] = 1;
    next_entry = (index + 1) % ENTRIES;
    unlock();
    struct segment entry = {FIRST_ENTRY + index, base, 0xfffff,
                            SEG_32BIT | LIMIT_IN_PAGES | USEABLE};
    if (syscall3(SYS_MODIFY_LDT, MODIFY_LDT_WRITE, (long)&entry, sizeof entry) == 0) {
        load_gs(((FIRST_ENTRY + index) << 3) | 7);
    }
}

/* Frees the entry of an ending thread. It keeps its loaded %gs until its end, and the entry is
 * given again only after every other free one. */
static void release_gs(void) {
    u32 selector = gs_selector();
    if ((selector & 4) == 0) {
        return;
    }
    u32 index = (selector >> 3) - FIRST_ENTRY;
    if (index < ENTRIES) {
        __atomic_store_n(&taken[index], 0, __ATOMIC_RELEASE);
    }
}

__attribute__((constructor)) static void take_thread_areas(void) {
    thread_area_selector = gs_selector();
    for (int i = 0; i < 3; ++i) {
        struct segment entry = {(u32)-1, 0, 0xfffff, SEG_32BIT | LIMIT_IN_PAGES | USEABLE};
        syscall3(SYS_SET_THREAD_AREA, (long)&entry, 0, 0);
    }
    own_gs();
}

typedef void* (*start_routine)(void*);
struct start {
    start_routine routine;
    void* argument;
    u32 mask[2];
};

static void* start_thread(void* block) {
    struct start start = *(struct start*)block;
    free(block);
    own_gs();
    set_signal_mask(SIG_SETMASK_, start.mask, 0);
    void* result = start.routine(start.argument);
    release_gs();
    return result;
}

/* The C library gives a new thread the thread-area entry that the caller's %gs names, so the
 * caller makes it from a thread-area selector of its own base again: under the lock, with every
 * signal blocked (a signal's return would load the selector from the shared entry). The new thread
 * starts with every signal blocked, takes a local entry, then takes the caller's mask. */
int pthread_create(void* thread, const void* attributes, start_routine routine, void* argument) {
    static int (*next)(void*, const void*, start_routine, void*);
    if (!next) {
        next =
            (int (*)(void*, const void*, start_routine, void*))dlsym(RTLD_NEXT_, "pthread_create");
    }
    struct start* start = malloc(sizeof *start);
    if (!start) {
        return EAGAIN_;
    }
    start->routine = routine;
    start->argument = argument;
    const u32 all[2] = {~0u, ~0u};
    u32 old[2];
    set_signal_mask(SIG_BLOCK_, all, old);
    start->mask[0] = old[0];
    start->mask[1] = old[1];
    u32 own = gs_selector();
    int result;
    if (own == thread_area_selector || thread_area_selector == 0) {
        result = next(thread, attributes, start_thread, start);
    } else {
        lock();
        struct segment entry = {thread_area_selector >> 3, gs_base(), 0xfffff,
                                SEG_32BIT | LIMIT_IN_PAGES | USEABLE};
        syscall3(SYS_SET_THREAD_AREA, (long)&entry, 0, 0);
        load_gs(thread_area_selector);
        result = next(thread, attributes, start_thread, start);
        load_gs(own);
        unlock();
    }
    if (result != 0) {
        free(start);
    }
    set_signal_mask(SIG_SETMASK_, old, 0);
    return result;
}

void pthread_exit(void* result) {
    static void (*next)(void*);
    if (!next) {
        next = (void (*)(void*))dlsym(RTLD_NEXT_, "pthread_exit");
    }
    release_gs();
    next(result);
    __builtin_unreachable();
}
