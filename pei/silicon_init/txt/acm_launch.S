// Launches the BIOS ACM. The ACM runs from the cache, so the cache stops being temporary RAM on the way: nothing here
// may touch the stack, and nothing returns.

.set CR0_NUMERIC_ERROR,     1 << 5
.set CR0_NOT_WRITE_THROUGH, 1 << 29
.set CR0_CACHE_DISABLE,     1 << 30
.set CR4_DEBUG_EXTENSIONS,  1 << 3
.set CR4_SSE,               1 << 9
.set CR4_SMX,               1 << 14

.set MSR_APIC_BASE,         0x1B
.set MSR_MTRR_CAPABILITIES, 0xFE
.set MSR_PRMRR_MASK,        0x1F5
.set   PRMRR_LOCKED,        1 << 10
.set MSR_MTRR_BASE0,        0x200       // then its mask, then the next pair
.set   MTRR_WRITE_BACK,     6
.set   MTRR_VALID,          1 << 11
.set   MTRR_MASK_HIGH,      0x7F
.set MSR_NO_EVICT_MODE,     0x2E0
.set   NO_EVICT_SETUP,      1 << 0
.set   NO_EVICT_RUN,        1 << 1
.set MSR_MTRR_DEFAULT_TYPE, 0x2FF
.set   MTRRS_ON,            1 << 11
.set MSR_MC0_STATUS,        0x401
.set   MC_BANK_STRIDE,      4
.set   MC_BANKS,            5

.set GETSEC_CAPABILITIES,   0
.set   HAS_PARAMETERS,      1 << 6
.set GETSEC_ENTERACCS,      2
.set GETSEC_PARAMETERS,     6

.set APIC_SPURIOUS_VECTOR,  0xF0
.set   APIC_ON_VECTOR_FF,   0x1FF
.set APIC_COMMAND,          0x300
.set   IPI_PENDING,         1 << 12
.set   IPI_INIT_OTHERS,     0x000C0500
.set   IPI_START_OTHERS,    0x000C0600

.set TXT_ACM_BASE,          0xFED3027C
.set TXT_AP_STARTUP_CODE,   0xFED30290
.set TXT_AP_COUNT,          0xFED30294  // each processor's start-up code adds one
.set ACM_DWORDS,            0x18        // in its header
.set PAGE_SIZE,             0x1000

.set POST_PORT,             0x80
.set   POST_LAUNCH,         0x1111A000  // bits 11:8 show the function
.set PCI_INDEX_PORT,        0xCF8
.set PCI_DATA_PORT,         0xCFC
.set PMC_ACPI_BASE,         0x8000FA40
.set   ACPI_BASE_MASK,      0xFFFC
.set PMC_EXTENDED_TEST,     0x8000FAAC
.set   GLOBAL_RESET,        1 << 20
.set RESET_PORT,            0xCF9
.set   FULL_RESET,          0x0E
.set PM_TIMER,              8           // from the ACPI base
.set   PM_TIMER_MASK,       0xFFFFFF

// Delays, in steps of about 1.1 microseconds.
.set TICKS_PER_STEP,        4
.set STEPS_FOR_IDLE,        200
.set STEPS_AFTER_INIT,      10000
.set STEPS_AFTER_START,     200
.set STEPS_FOR_CHECK_IN,    100000

// XMM7 is a stack of four return addresses. Both macros destroy EAX and keep the flags.
.macro invoke routine
        mov     $.Lback\@, %eax
        movd    %eax, %xmm6
        pslldq  $4, %xmm7
        por     %xmm6, %xmm7
        jmp     \routine
.Lback\@:
.endm

.macro return
        movd    %xmm7, %eax
        psrldq  $4, %xmm7
        jmp     *%eax
.endm

.macro set_msr index, low
        mov     $\index, %ecx
        mov     $\low, %eax
        xor     %edx, %edx
        wrmsr
.endm

.macro clear_msr_bits index, bits
        mov     $\index, %ecx
        rdmsr
        and     $~(\bits), %eax
        wrmsr
.endm

// Leaves the data port in DX.
.macro read_pci address
        mov     $\address, %eax
        mov     $PCI_INDEX_PORT, %dx
        out     %eax, %dx
        mov     $PCI_DATA_PORT, %dx
        in      %dx, %eax
.endm

.macro apic_base_to_esi
        mov     $MSR_APIC_BASE, %ecx
        rdmsr
        and     $-PAGE_SIZE, %eax
        mov     %eax, %esi
.endm

.macro acm_to base, bytes
        mov     TXT_ACM_BASE, \base
        mov     ACM_DWORDS(\base), \bytes
        shl     $2, \bytes
.endm

.macro wait_for steps, condition=Never
        mov     $\steps, %ecx
        mov     $\condition, %ebx
        invoke  TxtPmTimerDelay
.endm

        .text
        .globl  _TxtAcmEntry0, _TxtAcmEntry7

_TxtAcmEntry0:
        mov     $0, %ebx
        jmp     Launch
_TxtAcmEntry7:
        mov     $7, %ebx

// EBX: the ACM's function.
Launch:
        in      $POST_PORT, %ax
        movzbl  %al, %eax
        mov     %bl, %ah
        or      $POST_LAUNCH, %eax
        out     %eax, $POST_PORT

        mov     %cr4, %eax
        or      $CR4_SMX | CR4_SSE | CR4_DEBUG_EXTENSIONS, %eax
        mov     %eax, %cr4
        movd    %ebx, %xmm5

        invoke  TxtPrepareAcmCache
        invoke  TxtClearMachineChecks
        invoke  TxtWakeAndParkAps

        cli
        acm_to  %ebx, %ecx
        xor     %edx, %edx
        xor     %edi, %edi
        movd    %xmm5, %esi
        mov     $GETSEC_ENTERACCS, %eax
        getsec

        // The ACM did not reset the platform itself.
        read_pci PMC_EXTENDED_TEST
        or      $GLOBAL_RESET, %eax
        out     %eax, %dx
        mov     $RESET_PORT, %dx
        mov     $0, %al
        out     %al, %dx
        mov     $FULL_RESET, %al
        out     %al, %dx
1:      cli
        hlt
        jmp     1b

// Leaves the ACM write-back and all else uncached.
TxtPrepareAcmCache:
        apic_base_to_esi
        movl    $APIC_ON_VECTOR_FF, APIC_SPURIOUS_VECTOR(%esi)

        // Without write-back: the cache holds temporary RAM, and there may be no memory behind it.
        mov     %cr0, %eax
        or      $CR0_CACHE_DISABLE | CR0_NUMERIC_ERROR, %eax
        and     $~CR0_NOT_WRITE_THROUGH, %eax
        mov     %eax, %cr0
        invd
        set_msr MSR_MTRR_DEFAULT_TYPE, 0

        mov     $MSR_PRMRR_MASK, %ecx
        rdmsr
        test    $PRMRR_LOCKED, %eax
        jnz     1f
        clear_msr_bits MSR_NO_EVICT_MODE, NO_EVICT_RUN
        clear_msr_bits MSR_NO_EVICT_MODE, NO_EVICT_SETUP
        invd
1:
        invoke  ClearVariableMtrrs
        invoke  CoverAcm
        set_msr MSR_MTRR_DEFAULT_TYPE, MTRRS_ON
        mov     %cr0, %eax
        and     $~CR0_CACHE_DISABLE, %eax
        mov     %eax, %cr0
        return

ClearVariableMtrrs:
        mov     $MSR_MTRR_CAPABILITIES, %ecx
        rdmsr
        movzbl  %al, %ebx
        lea     MSR_MTRR_BASE0(, %ebx, 2), %ebx
        mov     $MSR_MTRR_BASE0, %ecx
        xor     %eax, %eax
        xor     %edx, %edx
1:      cmp     %ebx, %ecx
        jae     2f
        wrmsr
        inc     %ecx
        jmp     1b
2:      return

// Each range is the largest power of two that its base is aligned to and that fits. TxtWorkInit has counted them.
// ESI: base, EDI: bytes left, EBX: the range's size, EBP: its base MSR.
CoverAcm:
        acm_to  %esi, %edi
        add     $PAGE_SIZE - 1, %edi
        and     $-PAGE_SIZE, %edi
        mov     $MSR_MTRR_BASE0, %ebp
1:      test    %edi, %edi
        jz      4f
        mov     %esi, %ebx
        neg     %ebx
        and     %esi, %ebx
2:      cmp     %edi, %ebx
        jbe     3f
        shr     %ebx
        jmp     2b

3:      lea     1(%ebp), %ecx
        mov     %ebx, %eax
        neg     %eax
        or      $MTRR_VALID, %eax
        mov     $MTRR_MASK_HIGH, %edx
        wrmsr
        mov     %ebp, %ecx
        lea     MTRR_WRITE_BACK(%esi), %eax
        xor     %edx, %edx
        wrmsr

        add     %ebx, %esi
        sub     %ebx, %edi
        add     $2, %ebp
        jmp     1b
4:      return

// ENTERACCS refuses to run while a machine check is on record.
TxtClearMachineChecks:
        mov     $GETSEC_CAPABILITIES, %eax
        xor     %ebx, %ebx
        getsec
        test    $HAS_PARAMETERS, %eax
        jz      2f
        mov     $GETSEC_PARAMETERS, %eax
        xor     %ebx, %ebx
        getsec

        mov     $MSR_MC0_STATUS, %ecx
        xor     %eax, %eax
        xor     %edx, %edx
1:      wrmsr
        add     $MC_BANK_STRIDE, %ecx
        cmp     $MSR_MC0_STATUS + MC_BANKS * MC_BANK_STRIDE, %ecx
        jb      1b
2:      return

// The other processors run the platform's start-up code once, and then wait for a start-up IPI, as ENTERACCS demands.
// ESI: the local APIC, EBP: how many others there are, DX: the PM timer's port, XMM4: the start-up IPI.
TxtWakeAndParkAps:
        mov     $1, %eax
        cpuid
        shr     $16, %ebx
        movzbl  %bl, %ebp
        dec     %ebp
        jz      1f
        apic_base_to_esi
        read_pci PMC_ACPI_BASE
        and     $ACPI_BASE_MASK, %eax
        lea     PM_TIMER(%eax), %edx

        invoke  SendInit
        mov     TXT_AP_STARTUP_CODE, %eax
        shr     $12, %eax
        movzbl  %al, %eax
        or      $IPI_START_OTHERS, %eax
        movd    %eax, %xmm4
        invoke  SendStart
        wait_for STEPS_AFTER_START
        invoke  SendStart
        wait_for STEPS_FOR_CHECK_IN, AllCheckedIn
        invoke  SendInit
1:      return

SendInit:
        wait_for STEPS_FOR_IDLE, ApicIsIdle
        movl    $IPI_INIT_OTHERS, APIC_COMMAND(%esi)
        wait_for STEPS_AFTER_INIT
        return

SendStart:
        wait_for STEPS_FOR_IDLE, ApicIsIdle
        movd    %xmm4, %eax
        mov     %eax, APIC_COMMAND(%esi)
        return

// Waits ECX steps, or until the condition at EBX holds. DX: the PM timer's port. Destroys EDI.
TxtPmTimerDelay:
1:      invoke  *%ebx
        jz      3f
        in      %dx, %eax
        mov     %eax, %edi
2:      in      %dx, %eax
        sub     %edi, %eax
        and     $PM_TIMER_MASK, %eax
        cmp     $TICKS_PER_STEP, %eax
        jb      2b
        loop    1b
3:      return

// The conditions set the zero flag when they hold.
Never:
        or      $1, %eax
        return

ApicIsIdle:
        mov     APIC_COMMAND(%esi), %eax
        test    $IPI_PENDING, %eax
        return

AllCheckedIn:
        movzbl  TXT_AP_COUNT, %eax
        cmp     %ebp, %eax
        return
