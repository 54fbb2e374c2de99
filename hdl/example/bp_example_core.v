// Example core: a five-stage pipelined R3000-class MIPS-I user core, little-endian, written to be
// read rather than to be fast. Fetch, decode, execute, memory, write-back; branches and jumps
// are decided in decode, so the instruction after one (its delay slot) is the only one fetched
// before the target. Results are forwarded from the memory and write-back stages; an
// instruction that needs a loaded value waits a cycle (two, for a branch), which is how a load's
// value is usable by the very next instruction. With LOAD_DELAY set it does not wait: as on the
// R3000, the instruction right after a load reads the register as it was (lwl and lwr still
// merge into what a load just before them loaded).
//
// Coprocessor 0 has what an R3000 without TLB or caches needs: Status, Cause, EPC, BadVAddr and
// PRId. Exceptions are all decided in execute, where everything older has left and nothing
// younger has written anything, so they are precise: the instruction and those after it are
// dropped, EPC is its address (the branch's, with Cause.BD, in a delay slot), the KU/IE stack is
// pushed and the core goes to 0xBFC00180 (Status.BEV set) or 0x80000080.
//
// Ports: an instruction port that only reads and a data port, both with the board's
// request/acknowledge rules (bp_board.v), and the write-back stage's retire signals for the
// trace tap (bp_trace_tap.v): register writes, stores with their byte enables, HI and LO, and
// coprocessor 0 writes, each carried down the pipeline from the stage that makes it.
`timescale 1ns / 1ps

module bp_example_core #(
    parameter [31:0] RESET_PC = 32'hBFC00000,
    parameter [31:0] BOOT_VECTOR = 32'hBFC00180,  // the general exception vector, BEV set
    parameter [31:0] RAM_VECTOR = 32'h80000080,  // and BEV clear
    parameter LOAD_DELAY = 0  // 1: no load interlock, the R3000's load delay slot
) (
    input clk,
    input rst,
    // instruction port
    output i_req,
    output [31:0] i_addr,
    input i_ack,
    input [31:0] i_rdata,
    // data port
    output d_req,
    output d_we,
    output [3:0] d_be,
    output [31:0] d_addr,
    output [31:0] d_wdata,
    input d_ack,
    input [31:0] d_rdata,
    // the instruction leaving write-back
    output retire,
    output [31:0] retire_pc,
    output retire_we,
    output [4:0] retire_rd,
    output [31:0] retire_value,
    output retire_store,
    output [31:0] retire_addr,
    output [31:0] retire_data,
    output [3:0] retire_be,
    output retire_hi_we,
    output [31:0] retire_hi,
    output retire_lo_we,
    output [31:0] retire_lo,
    output retire_cp0_we,
    output [4:0] retire_cp0_reg,
    output [31:0] retire_cp0_value
);
  // Primary opcodes and the function field of SPECIAL.
  localparam [5:0] SPECIAL = 6'h00, REGIMM = 6'h01, J = 6'h02, JAL = 6'h03, BEQ = 6'h04;
  localparam [5:0] BNE = 6'h05, BLEZ = 6'h06, BGTZ = 6'h07, ADDI = 6'h08, ADDIU = 6'h09;
  localparam [5:0] SLTI = 6'h0a, SLTIU = 6'h0b, ANDI = 6'h0c, ORI = 6'h0d, XORI = 6'h0e;
  localparam [5:0] LUI = 6'h0f, COP0 = 6'h10, LB = 6'h20, LH = 6'h21, LWL = 6'h22, LW = 6'h23;
  localparam [5:0] LBU = 6'h24, LHU = 6'h25, LWR = 6'h26, SB = 6'h28, SH = 6'h29, SWL = 6'h2a;
  localparam [5:0] SW = 6'h2b, SWR = 6'h2e;
  localparam [5:0] F_SLL = 6'h00, F_SRL = 6'h02, F_SRA = 6'h03, F_SLLV = 6'h04, F_SRLV = 6'h06;
  localparam [5:0] F_SRAV = 6'h07, F_JR = 6'h08, F_JALR = 6'h09, F_SYSCALL = 6'h0c;
  localparam [5:0] F_BREAK = 6'h0d, F_MFHI = 6'h10, F_MTHI = 6'h11, F_MFLO = 6'h12;
  localparam [5:0] F_MTLO = 6'h13, F_MULT = 6'h18, F_MULTU = 6'h19, F_DIV = 6'h1a;
  localparam [5:0] F_DIVU = 6'h1b, F_ADD = 6'h20, F_ADDU = 6'h21, F_SUB = 6'h22;
  localparam [5:0] F_SUBU = 6'h23, F_AND = 6'h24, F_OR = 6'h25, F_XOR = 6'h26, F_NOR = 6'h27;
  localparam [5:0] F_SLT = 6'h2a, F_SLTU = 6'h2b;

  // What the execute stage computes.
  localparam [4:0] ADD_OP = 5'd0, SUB_OP = 5'd1, AND_OP = 5'd2, OR_OP = 5'd3, XOR_OP = 5'd4;
  localparam [4:0] NOR_OP = 5'd5, SLT_OP = 5'd6, SLTU_OP = 5'd7, SLL_OP = 5'd8, SRL_OP = 5'd9;
  localparam [4:0] SRA_OP = 5'd10, PASS_B = 5'd11, MFHI_OP = 5'd12, MFLO_OP = 5'd13;
  localparam [4:0] MTHI_OP = 5'd14, MTLO_OP = 5'd15, MULT_OP = 5'd16, MULTU_OP = 5'd17;
  localparam [4:0] DIV_OP = 5'd18, DIVU_OP = 5'd19, MFC0_OP = 5'd20, MTC0_OP = 5'd21;
  localparam [4:0] RFE_OP = 5'd22;

  // The bytes a load or store moves: LEFT for lwl and swl, RIGHT for lwr and swr.
  localparam [2:0] BYTE = 3'd0, HALF = 3'd1, WORD = 3'd2, LEFT = 3'd3, RIGHT = 3'd4;

  // Fields that an instruction's encoding leaves zero; any other bits there are reserved.
  localparam [31:0] RS_F = 32'h03e00000, RT_F = 32'h001f0000, RD_F = 32'h0000f800;
  localparam [31:0] SA_F = 32'h000007c0;

  // Coprocessor 0: register numbers, exception codes, the bits of Status that mtc0 writes (CU3..0,
  // BEV, the interrupt mask, the KU/IE stack; the cache, parity and TLB bits read zero), PRId.
  localparam [4:0] BADVADDR = 5'd8, STATUS = 5'd12, CAUSE = 5'd13, EPC = 5'd14, PRID = 5'd15;
  localparam [4:0] E_INT = 5'd0, E_ADEL = 5'd4, E_ADES = 5'd5, E_SYS = 5'd8, E_BP = 5'd9;
  localparam [4:0] E_RI = 5'd10, E_CPU = 5'd11, E_OV = 5'd12;
  localparam [31:0] STATUS_WRITABLE = 32'hf040ff3f, PRID_VALUE = 32'h00000230;
  localparam BEV = 22, KUC = 1, IEC = 0;

  reg [31:0] regs[0:31];
  reg [31:0] hi, lo;
  reg [31:0] status, cause, epc, bad_vaddr;  // Cause holds BD, CE, IP1..0 and ExcCode
  integer r;
  initial begin
    for (r = 0; r < 32; r = r + 1) regs[r] = 32'h0;
    hi = 0;
    lo = 0;
  end

  // ---- pipeline registers ------------------------------------------------------------------
  reg [31:0] pc;  // the next fetch

  reg id_valid;
  reg id_bd;  // in the delay slot of the branch or jump that went on to execute
  reg id_misfetch;  // fetched from an address that is not a whole word: no word was read
  reg [31:0] id_pc, id_ir;

  reg ex_valid, ex_use_imm, ex_var_shift, ex_wen, ex_load, ex_store, ex_unsigned, ex_trap_ovf;
  reg ex_bd, ex_misfetch;
  reg ex_after_load;  // with LOAD_DELAY: it came to execute as the load before it left
  reg ex_exc;  // decode found a reserved instruction, syscall, break or coprocessor instruction
  reg [4:0] ex_code;  // its exception code
  reg [1:0] ex_cop;  // the coprocessor of a coprocessor instruction, 0 for none
  reg [4:0] ex_op, ex_rs, ex_rt, ex_dst;
  reg [2:0] ex_size;
  reg [31:0] ex_pc, ex_a, ex_b, ex_imm;

  reg mem_valid, mem_wen, mem_load, mem_store, mem_unsigned;
  reg [4:0] mem_dst;
  reg [2:0] mem_size;
  reg [3:0] mem_be;
  reg [31:0] mem_pc, mem_result, mem_sdata;
  reg [31:0] mem_old;  // rt before lwl or lwr, the bytes of it that they keep
  reg mem_hi_we, mem_lo_we, mem_cp0_we;  // what execute wrote, for the retire signals
  reg [4:0] mem_cp0_reg;
  reg [31:0] mem_hi, mem_lo, mem_cp0_value;

  reg wb_valid, wb_wen, wb_store;
  reg [4:0] wb_dst;
  reg [3:0] wb_be;
  reg [31:0] wb_pc, wb_value, wb_addr, wb_sdata;
  reg wb_hi_we, wb_lo_we, wb_cp0_we;
  reg [4:0] wb_cp0_reg;
  reg [31:0] wb_hi, wb_lo, wb_cp0_value;

  // ---- stalls ------------------------------------------------------------------------------
  wire mem_busy = mem_valid && (mem_load || mem_store) && !d_ack;  // waits for the data port
  wire ex_trap;
  wire id_hazard;
  wire merges;
  // A fetch of an address that is not a whole word reads nothing: it fails in execute.
  wire misfetch = pc[1:0] != 2'b00;
  wire fetched = i_ack || misfetch;
  // With LOAD_DELAY a load leaves execute only with the instruction after it, which so reads the
  // register as it was however long the fetch of it takes; an lwl or lwr that merges into the
  // load waits for it instead.
  wire delay_hold = LOAD_DELAY != 0 && ex_valid && ex_load && !ex_trap && !merges &&
      (id_hazard || !fetched);
  wire ex_go = !mem_busy && !delay_hold;  // execute hands its instruction to memory this cycle
  // Fetch and decode move together: a branch in decode leaves only as its delay slot arrives,
  // which is when the target becomes the next fetch.
  wire front_go = ex_go && !ex_trap && !id_hazard && fetched;

  assign i_req = !rst && !misfetch;
  assign i_addr = pc;

  // ---- decode ------------------------------------------------------------------------------
  wire [5:0] op = id_ir[31:26];
  wire [5:0] fn = id_ir[5:0];
  wire [4:0] rs = id_ir[25:21];
  wire [4:0] rt = id_ir[20:16];
  wire [4:0] rd = id_ir[15:11];
  wire [31:0] simm = {{16{id_ir[15]}}, id_ir[15:0]};
  wire [31:0] zimm = {16'h0, id_ir[15:0]};
  wire [31:0] delay_slot = id_pc + 32'd4;

  // The newest value of register n: the result of the instruction in memory, else of the one
  // in write-back, else `older`. Everything it reads is an argument, so that a continuous
  // assignment of it follows every change.
  function [31:0] newest(input [4:0] n, input [31:0] older, input mem_has, input [4:0] mem_n,
                         input [31:0] mem_v, input wb_has, input [4:0] wb_n, input [31:0] wb_v);
    if (n == 5'd0) newest = 32'h0;
    else if (mem_has && mem_n == n) newest = mem_v;
    else if (wb_has && wb_n == n) newest = wb_v;
    else newest = older;
  endfunction
  wire mem_has = mem_valid && mem_wen && !mem_load;  // a load's value exists only after memory
  wire wb_has = wb_valid && wb_wen;
  wire [31:0] rs_value = newest(rs, regs[rs], mem_has, mem_dst, mem_result, wb_has, wb_dst, wb_value);
  wire [31:0] rt_value = newest(rt, regs[rt], mem_has, mem_dst, mem_result, wb_has, wb_dst, wb_value);

  reg [4:0] d_op, d_dst, d_code;
  reg [2:0] d_size;
  reg [1:0] d_cop;
  reg [31:0] d_imm, d_target, d_zero;
  reg d_use_imm, d_var_shift, d_wen, d_load, d_store, d_unsigned, d_trap_ovf, d_exc;
  reg d_uses_rs, d_uses_rt, d_in_decode, d_jump, d_taken;

  always @(*) begin
    // By default an instruction that writes nothing.
    d_op = ADD_OP;
    d_dst = 5'd0;
    d_size = WORD;
    d_imm = simm;
    d_target = delay_slot + {simm[29:0], 2'b00};
    d_use_imm = 0;
    d_var_shift = 0;
    d_wen = 0;
    d_load = 0;
    d_store = 0;
    d_unsigned = 0;
    d_trap_ovf = 0;
    d_exc = 0;
    d_code = E_RI;
    d_cop = 2'd0;
    d_zero = 32'h0;
    d_uses_rs = 0;
    d_uses_rt = 0;
    d_in_decode = 0;  // a branch or jump register: its operands are needed now
    d_jump = 0;  // a branch or jump: the next instruction is its delay slot
    d_taken = 0;
    case (op)
      SPECIAL: begin
        d_dst = rd;
        d_wen = 1;
        d_uses_rs = 1;
        d_uses_rt = 1;
        d_zero = SA_F;
        case (fn)
          F_SLL, F_SRL, F_SRA: begin
            d_op = fn == F_SLL ? SLL_OP : fn == F_SRL ? SRL_OP : SRA_OP;
            d_imm = {27'd0, id_ir[10:6]};
            d_uses_rs = 0;
            d_zero = RS_F;
          end
          F_SLLV, F_SRLV, F_SRAV: begin
            d_op = fn == F_SLLV ? SLL_OP : fn == F_SRLV ? SRL_OP : SRA_OP;
            d_var_shift = 1;
          end
          F_JR, F_JALR: begin
            d_op = PASS_B;
            d_use_imm = 1;
            d_imm = id_pc + 32'd8;  // the link
            d_wen = fn == F_JALR;
            d_uses_rt = 0;
            d_in_decode = 1;
            d_jump = 1;
            d_taken = 1;
            d_target = rs_value;
            d_zero = fn == F_JR ? RT_F | RD_F | SA_F : RT_F | SA_F;
          end
          F_SYSCALL, F_BREAK: begin
            d_wen = 0;
            d_exc = 1;
            d_code = fn == F_SYSCALL ? E_SYS : E_BP;
            d_zero = 32'h0;  // the code field is the program's
          end
          F_MFHI, F_MFLO: begin
            d_op = fn == F_MFHI ? MFHI_OP : MFLO_OP;
            d_uses_rs = 0;
            d_uses_rt = 0;
            d_zero = RS_F | RT_F | SA_F;
          end
          F_MTHI, F_MTLO: begin
            d_op = fn == F_MTHI ? MTHI_OP : MTLO_OP;
            d_wen = 0;
            d_uses_rt = 0;
            d_zero = RT_F | RD_F | SA_F;
          end
          F_MULT, F_MULTU, F_DIV, F_DIVU: begin
            d_op = fn == F_MULT ? MULT_OP : fn == F_MULTU ? MULTU_OP : fn == F_DIV ? DIV_OP : DIVU_OP;
            d_wen = 0;
            d_zero = RD_F | SA_F;
          end
          F_ADD, F_ADDU: begin
            d_op = ADD_OP;
            d_trap_ovf = fn == F_ADD;
          end
          F_SUB, F_SUBU: begin
            d_op = SUB_OP;
            d_trap_ovf = fn == F_SUB;
          end
          F_AND: d_op = AND_OP;
          F_OR: d_op = OR_OP;
          F_XOR: d_op = XOR_OP;
          F_NOR: d_op = NOR_OP;
          F_SLT: d_op = SLT_OP;
          F_SLTU: d_op = SLTU_OP;
          default: begin
            d_wen = 0;
            d_exc = 1;
          end
        endcase
      end
      // bltz, bgez and, linking r31 whether taken or not, bltzal, bgezal
      REGIMM: begin
        d_uses_rs = 1;
        d_in_decode = 1;
        d_jump = 1;
        d_taken = rs_value[31] ^ rt[0];
        if (rt[4]) begin
          d_op = PASS_B;
          d_use_imm = 1;
          d_imm = id_pc + 32'd8;
          d_dst = 5'd31;
          d_wen = 1;
        end
        if (rt[3:1] != 3'd0) d_exc = 1;
      end
      J, JAL: begin
        d_target = {delay_slot[31:28], id_ir[25:0], 2'b00};
        d_jump = 1;
        d_taken = 1;
        if (op == JAL) begin
          d_op = PASS_B;
          d_use_imm = 1;
          d_imm = id_pc + 32'd8;
          d_dst = 5'd31;
          d_wen = 1;
        end
      end
      BEQ, BNE: begin
        d_uses_rs = 1;
        d_uses_rt = 1;
        d_in_decode = 1;
        d_jump = 1;
        d_taken = (rs_value == rt_value) == (op == BEQ);
      end
      BLEZ, BGTZ: begin
        d_uses_rs = 1;
        d_in_decode = 1;
        d_jump = 1;
        d_taken = (rs_value[31] || rs_value == 32'h0) == (op == BLEZ);
        d_zero = RT_F;
      end
      ADDI, ADDIU, SLTI, SLTIU, ANDI, ORI, XORI, LUI: begin
        d_dst = rt;
        d_wen = 1;
        d_uses_rs = op != LUI;
        d_use_imm = 1;
        if (op == LUI) d_zero = RS_F;
        case (op)
          ADDI: begin
            d_op = ADD_OP;
            d_trap_ovf = 1;
          end
          ADDIU: d_op = ADD_OP;
          SLTI: d_op = SLT_OP;
          SLTIU: d_op = SLTU_OP;  // the immediate is sign-extended, then compared unsigned
          ANDI: begin
            d_op = AND_OP;
            d_imm = zimm;
          end
          ORI: begin
            d_op = OR_OP;
            d_imm = zimm;
          end
          XORI: begin
            d_op = XOR_OP;
            d_imm = zimm;
          end
          default: begin
            d_op = PASS_B;
            d_imm = {id_ir[15:0], 16'h0};
          end
        endcase
      end
      // lwl and lwr keep some bytes of rt: they read it like a store does.
      LB, LH, LWL, LW, LBU, LHU, LWR: begin
        d_dst = rt;
        d_wen = 1;
        d_load = 1;
        d_uses_rs = 1;
        d_uses_rt = op == LWL || op == LWR;
        d_use_imm = 1;
        d_size = op == LW ? WORD : op == LWL ? LEFT : op == LWR ? RIGHT :
            (op == LH || op == LHU) ? HALF : BYTE;
        d_unsigned = op == LBU || op == LHU;
      end
      SB, SH, SWL, SW, SWR: begin
        d_store = 1;
        d_uses_rs = 1;
        d_uses_rt = 1;
        d_use_imm = 1;
        d_size = op == SW ? WORD : op == SWL ? LEFT : op == SWR ? RIGHT : op == SH ? HALF : BYTE;
      end
      // mfc0 rt, rd; mtc0 rt, rd (rd the coprocessor 0 register); rfe.
      COP0: begin
        d_imm = {27'd0, rd};
        d_zero = 32'h7ff;
        if (rs == 5'd0) begin
          d_op = MFC0_OP;
          d_dst = rt;
          d_wen = 1;
        end else if (rs == 5'd4) begin
          d_op = MTC0_OP;
          d_uses_rt = 1;
        end else if (id_ir[25:0] == 26'h2000010) begin
          d_op = RFE_OP;
          d_zero = 32'h0;
        end else begin
          d_exc = 1;
        end
      end
      default: begin
        d_exc = 1;
        // COPz, LWCz and SWCz of coprocessors 1 to 3, none of which this core has.
        if ((op[5:2] == 4'b0100 || op[5:2] == 4'b1100 || op[5:2] == 4'b1110) && op[1:0] != 2'd0)
          d_cop = op[1:0];
      end
    endcase
    if ((id_ir & d_zero) != 32'h0) d_exc = 1;
    // A fetch from an address that is not a whole word is an address error.
    if (id_misfetch) d_exc = 1;
    if (d_exc) begin
      d_wen = 0;
      d_load = 0;
      d_store = 0;
      d_in_decode = 0;
      d_jump = 0;
      d_taken = 0;
    end
    if (d_dst == 5'd0) d_wen = 0;
  end

  // Decode waits while a value it needs is not there yet: a load in execute (any instruction),
  // or for a branch also any result still in execute and a load in memory.
  wire need_rs = id_valid && d_uses_rs && rs != 5'd0;
  wire need_rt = id_valid && d_uses_rt && rt != 5'd0;
  // With LOAD_DELAY a load in execute counts only for an lwl or lwr that merges into it; the
  // others, branches too, read the register as it was before the load.
  wire ex_has = ex_valid && ex_wen && (LOAD_DELAY == 0 || !ex_load || merges);
  wire from_ex = ex_has && ((need_rs && rs == ex_dst) || (need_rt && rt == ex_dst));
  wire from_mem_load = mem_valid && mem_load && mem_wen &&
      ((need_rs && rs == mem_dst) || (need_rt && rt == mem_dst));
  assign merges = d_load && need_rt && rt == ex_dst;
  assign id_hazard = (from_ex && ex_load) || (d_in_decode && (from_ex || from_mem_load));

  // ---- execute -----------------------------------------------------------------------------
  // Operands forwarded from the instructions now in memory and write-back; not the value of the
  // load right before, which reaches write-back while this instruction is held here.
  wire ex_wb_has = wb_has && !(ex_after_load && !mem_valid);
  wire [31:0] a = newest(ex_rs, ex_a, mem_has, mem_dst, mem_result, ex_wb_has, wb_dst, wb_value);
  wire [31:0] rt_now = newest(ex_rt, ex_b, mem_has, mem_dst, mem_result, ex_wb_has, wb_dst, wb_value);
  wire [31:0] b = ex_use_imm ? ex_imm : rt_now;
  wire [4:0] shamt = ex_var_shift ? a[4:0] : ex_imm[4:0];

  wire [32:0] sum = {a[31], a} + {b[31], b};  // one bit more, for overflow
  wire [32:0] difference = {a[31], a} - {b[31], b};
  wire [63:0] product = ex_op == MULT_OP ? {{32{a[31]}}, a} * {{32{b[31]}}, b} : {32'h0, a} * {32'h0, b};

  // Division by zero is unpredictable in MIPS-I: this core leaves hi = a and lo = -1 (1 for a
  // negative dividend of div), as the reference core does.
  wire signed_div = ex_op == DIV_OP;
  wire [31:0] a_mag = signed_div && a[31] ? -a : a;
  wire [31:0] b_mag = signed_div && b[31] ? -b : b;
  wire [31:0] divisor = b == 32'h0 ? 32'd1 : b_mag;
  wire [31:0] quotient_mag = a_mag / divisor;
  wire [31:0] remainder_mag = a_mag % divisor;
  wire [31:0] quotient = b == 32'h0 ? (signed_div && a[31] ? 32'd1 : 32'hFFFFFFFF) :
      signed_div && (a[31] ^ b[31]) ? -quotient_mag : quotient_mag;
  wire [31:0] remainder = b == 32'h0 ? a : signed_div && a[31] ? -remainder_mag : remainder_mag;

  reg [31:0] cp0_value;  // what mfc0 reads; the other register numbers read zero
  always @(*) begin
    case (ex_imm[4:0])
      BADVADDR: cp0_value = bad_vaddr;
      STATUS: cp0_value = status;
      CAUSE: cp0_value = cause;
      EPC: cp0_value = epc;
      PRID: cp0_value = PRID_VALUE;
      default: cp0_value = 32'h0;
    endcase
  end

  // What a multiply, divide, mthi or mtlo leaves in HI and LO, and what mtc0 or rfe leaves in
  // the coprocessor 0 register it writes, as mfc0 reads it afterwards.
  wire multiply = ex_op == MULT_OP || ex_op == MULTU_OP;
  wire divide = ex_op == DIV_OP || ex_op == DIVU_OP;
  wire hi_we = multiply || divide || ex_op == MTHI_OP;
  wire lo_we = multiply || divide || ex_op == MTLO_OP;
  wire [31:0] hi_next = multiply ? product[63:32] : divide ? remainder : a;
  wire [31:0] lo_next = multiply ? product[31:0] : divide ? quotient : a;
  wire cp0_we = ex_op == MTC0_OP || ex_op == RFE_OP;
  wire [4:0] cp0_reg = ex_op == RFE_OP ? STATUS : ex_imm[4:0];
  reg [31:0] cp0_next;
  always @(*) begin
    if (ex_op == RFE_OP) cp0_next = {status[31:4], status[5:2]};
    else if (cp0_reg == STATUS) cp0_next = rt_now & STATUS_WRITABLE;
    else if (cp0_reg == CAUSE) cp0_next = {cause[31:10], rt_now[9:8], cause[7:0]};
    else cp0_next = cp0_value;  // read-only or absent: as it was
  end

  reg [31:0] result;
  always @(*) begin
    case (ex_op)
      ADD_OP: result = sum[31:0];
      SUB_OP: result = difference[31:0];
      AND_OP: result = a & b;
      OR_OP: result = a | b;
      XOR_OP: result = a ^ b;
      NOR_OP: result = ~(a | b);
      SLT_OP: result = {31'd0, $signed(a) < $signed(b)};
      SLTU_OP: result = {31'd0, a < b};
      SLL_OP: result = b << shamt;
      SRL_OP: result = b >> shamt;
      SRA_OP: result = $signed(b) >>> shamt;
      MFHI_OP: result = hi;
      MFLO_OP: result = lo;
      MFC0_OP: result = cp0_value;
      default: result = b;  // lui, links
    endcase
  end

  // ---- exceptions --------------------------------------------------------------------------
  wire overflow = ex_trap_ovf &&
      (ex_op == SUB_OP ? difference[32] != difference[31] : sum[32] != sum[31]);
  wire [31:0] address = sum[31:0];
  wire misaligned = (ex_load || ex_store) &&
      (ex_size == WORD ? address[1:0] != 2'b00 : ex_size == HALF ? address[0] : 1'b0);
  // A software interrupt that mtc0 or rfe has just let through is taken before the next
  // instruction; in user mode only kuseg may be fetched.
  wire interrupt = status[IEC] && (status[9:8] & cause[9:8]) != 2'b00;
  wire fetch_error = ex_misfetch || (status[KUC] && ex_pc[31]);
  // CU1..3 are Status bits 29..31.
  wire unusable = ex_cop != 2'd0 && !status[{3'b111, ex_cop}];
  assign ex_trap = ex_valid && (interrupt || fetch_error || ex_exc || overflow || misaligned);

  // The one that counts, by the R3000's order: the earlier in the pipeline first.
  reg [4:0] exc_code;
  always @(*) begin
    if (interrupt) exc_code = E_INT;
    else if (fetch_error) exc_code = E_ADEL;
    else if (ex_exc) exc_code = unusable ? E_CPU : ex_code;
    else if (overflow) exc_code = E_OV;
    else exc_code = ex_store ? E_ADES : E_ADEL;
  end
  wire address_error = exc_code == E_ADEL || exc_code == E_ADES;
  wire [1:0] exc_cop = exc_code == E_CPU ? ex_cop : 2'd0;

  // The bytes a load or store touches, and store data on its byte lanes: swl stores the upper
  // bytes of rt in bytes 0..k of the word (k the address's low two bits), swr the lower ones in
  // bytes k..3.
  wire [1:0] k = address[1:0];
  reg [3:0] lanes;
  reg [31:0] lane_data;
  always @(*) begin
    case (ex_size)
      BYTE: begin
        lanes = 4'b0001 << k;
        lane_data = {4{rt_now[7:0]}};
      end
      HALF: begin
        lanes = address[1] ? 4'b1100 : 4'b0011;
        lane_data = {2{rt_now[15:0]}};
      end
      LEFT: begin
        lanes = 4'b1111 >> (2'd3 - k);
        lane_data = rt_now >> {2'd3 - k, 3'b000};
      end
      RIGHT: begin
        lanes = 4'b1111 << k;
        lane_data = rt_now << {k, 3'b000};
      end
      default: begin
        lanes = 4'b1111;
        lane_data = rt_now;
      end
    endcase
  end

  // ---- memory ------------------------------------------------------------------------------
  assign d_req = mem_valid && (mem_load || mem_store);
  assign d_we = mem_store;
  assign d_be = mem_be;
  assign d_addr = mem_result;
  assign d_wdata = mem_sdata;

  // lwl puts bytes 0..k of the word in the upper bytes of rt, lwr bytes k..3 in its lower ones;
  // the rest of rt stays.
  wire [4:0] shift = {mem_result[1:0], 3'b000};
  wire [31:0] down = d_rdata >> shift;
  wire [31:0] up = d_rdata << (5'd24 - shift);
  reg [31:0] loaded;
  always @(*) begin
    case (mem_size)
      BYTE: loaded = {{24{down[7] && !mem_unsigned}}, down[7:0]};
      HALF: loaded = {{16{down[15] && !mem_unsigned}}, down[15:0]};
      LEFT: loaded = up | (mem_old & (32'h00ffffff >> shift));
      RIGHT: loaded = down | (mem_old & ~(32'hffffffff >> shift));
      default: loaded = d_rdata;
    endcase
  end
  wire [31:0] lane_mask = {{8{mem_be[3]}}, {8{mem_be[2]}}, {8{mem_be[1]}}, {8{mem_be[0]}}};

  // ---- write-back --------------------------------------------------------------------------
  assign retire = wb_valid;
  assign retire_pc = wb_pc;
  assign retire_we = wb_wen;
  assign retire_rd = wb_dst;
  assign retire_value = wb_value;
  assign retire_store = wb_store;
  assign retire_addr = wb_addr;
  assign retire_data = wb_sdata;
  assign retire_be = wb_be;
  assign retire_hi_we = wb_hi_we;
  assign retire_hi = wb_hi;
  assign retire_lo_we = wb_lo_we;
  assign retire_lo = wb_lo;
  assign retire_cp0_we = wb_cp0_we;
  assign retire_cp0_reg = wb_cp0_reg;
  assign retire_cp0_value = wb_cp0_value;

  always @(posedge clk) begin
    if (rst) begin
      pc <= RESET_PC;
      status <= 32'h1 << BEV;  // bootstrap vectors, kernel mode, interrupts off
      cause <= 0;
      epc <= 0;
      bad_vaddr <= 0;
      id_valid <= 0;
      ex_valid <= 0;
      mem_valid <= 0;
      wb_valid <= 0;
    end else begin
      if (wb_valid && wb_wen) regs[wb_dst] <= wb_value;

      wb_valid <= mem_valid && !mem_busy;
      wb_pc <= mem_pc;
      wb_wen <= mem_wen;
      wb_dst <= mem_dst;
      wb_value <= mem_load ? loaded : mem_result;
      wb_store <= mem_store;
      wb_addr <= mem_result;
      wb_sdata <= mem_sdata & lane_mask;
      wb_be <= mem_be;
      wb_hi_we <= mem_hi_we;
      wb_hi <= mem_hi;
      wb_lo_we <= mem_lo_we;
      wb_lo <= mem_lo;
      wb_cp0_we <= mem_cp0_we;
      wb_cp0_reg <= mem_cp0_reg;
      wb_cp0_value <= mem_cp0_value;

      if (ex_go) begin
        mem_valid <= ex_valid && !ex_trap;
        mem_pc <= ex_pc;
        mem_wen <= ex_wen;
        mem_dst <= ex_dst;
        mem_load <= ex_load;
        mem_store <= ex_store;
        mem_unsigned <= ex_unsigned;
        mem_size <= ex_size;
        mem_be <= lanes;
        mem_result <= result;
        mem_sdata <= lane_data;
        mem_old <= rt_now;
        mem_hi_we <= hi_we;
        mem_hi <= hi_next;
        mem_lo_we <= lo_we;
        mem_lo <= lo_next;
        mem_cp0_we <= cp0_we;
        mem_cp0_reg <= cp0_reg;
        mem_cp0_value <= cp0_next;
        if (ex_valid && !ex_trap) begin
          case (ex_op)
            MTHI_OP: hi <= hi_next;
            MTLO_OP: lo <= lo_next;
            MULT_OP, MULTU_OP: {hi, lo} <= {hi_next, lo_next};
            DIV_OP, DIVU_OP: {hi, lo} <= {remainder, quotient};
            MTC0_OP, RFE_OP:
            if (cp0_reg == STATUS) status <= cp0_next;
            else if (cp0_reg == CAUSE) cause <= cp0_next;
            default: ;
          endcase
        end
        if (ex_trap) begin
          // Exception entry: kernel mode with interrupts off, the old pairs pushed.
          status[5:0] <= {status[3:0], 2'b00};
          cause <= {ex_bd, 1'b0, exc_cop, 18'h0, cause[9:8], 1'b0, exc_code, 2'b00};
          epc <= ex_bd ? ex_pc - 32'd4 : ex_pc;
          if (address_error) bad_vaddr <= fetch_error ? ex_pc : address;
        end

        ex_valid <= front_go && id_valid;
        ex_after_load <= LOAD_DELAY != 0 && ex_valid && ex_load && !ex_trap;
        ex_pc <= id_pc;
        ex_bd <= id_bd;
        ex_misfetch <= id_misfetch;
        ex_op <= d_op;
        ex_rs <= d_uses_rs ? rs : 5'd0;
        ex_rt <= d_uses_rt ? rt : 5'd0;
        ex_a <= rs_value;
        ex_b <= rt_value;
        ex_imm <= d_imm;
        ex_dst <= d_dst;
        ex_use_imm <= d_use_imm;
        ex_var_shift <= d_var_shift;
        ex_wen <= d_wen;
        ex_load <= d_load;
        ex_store <= d_store;
        ex_unsigned <= d_unsigned;
        ex_size <= d_size;
        ex_trap_ovf <= d_trap_ovf;
        ex_exc <= d_exc;
        ex_code <= d_code;
        ex_cop <= d_cop;
      end else begin
        // Held in execute: keep what is forwarded now, the write-back stage moves on.
        ex_a <= a;
        ex_b <= rt_now;
        if (!mem_busy) mem_valid <= 0;  // memory's instruction has gone on to write-back
      end

      if (ex_go && ex_trap) begin
        id_valid <= 0;
        id_bd <= 0;
        pc <= status[BEV] ? BOOT_VECTOR : RAM_VECTOR;
      end else if (front_go) begin
        id_valid <= 1;
        id_bd <= id_valid && d_jump;
        id_misfetch <= misfetch;
        id_pc <= pc;
        id_ir <= misfetch ? 32'h0 : i_rdata;
        pc <= id_valid && d_taken ? d_target : pc + 32'd4;
      end
    end
  end
endmodule
