// Example core: a five-stage pipelined MIPS-I integer core, little-endian, written to be read
// rather than to be fast. Fetch, decode, execute, memory, write-back; branches and jumps are
// decided in decode, so the instruction after one (its delay slot) is the only one fetched
// before the target. Results are forwarded from the memory and write-back stages; an
// instruction that needs a loaded value waits a cycle (two, for a branch), which is how a load's
// value is usable by the very next instruction. Any exception (Integer Overflow of add, addi and
// sub, an address error, a reserved instruction, syscall, break) goes to 0xBFC00180, the
// bootstrap vector: the core has no coprocessor 0 registers.
//
// Ports: an instruction port that only reads and a data port, both with the board's
// request/acknowledge rules (bp_board.v), and the write-back stage's retire signals for the
// trace tap (bp_trace_tap.v).
`timescale 1ns / 1ps

module bp_example_core #(
    parameter [31:0] RESET_PC = 32'hBFC00000,
    parameter [31:0] VECTOR = 32'hBFC00180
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
    output [31:0] retire_data
);
  // Primary opcodes and the function field of SPECIAL.
  localparam [5:0] SPECIAL = 6'h00, REGIMM = 6'h01, J = 6'h02, JAL = 6'h03, BEQ = 6'h04;
  localparam [5:0] BNE = 6'h05, BLEZ = 6'h06, BGTZ = 6'h07, ADDI = 6'h08, ADDIU = 6'h09;
  localparam [5:0] SLTI = 6'h0a, SLTIU = 6'h0b, ANDI = 6'h0c, ORI = 6'h0d, XORI = 6'h0e;
  localparam [5:0] LUI = 6'h0f, LB = 6'h20, LH = 6'h21, LW = 6'h23, LBU = 6'h24, LHU = 6'h25;
  localparam [5:0] SB = 6'h28, SH = 6'h29, SW = 6'h2b;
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
  localparam [4:0] DIV_OP = 5'd18, DIVU_OP = 5'd19;

  localparam [1:0] BYTE = 2'd0, HALF = 2'd1, WORD = 2'd2;

  reg [31:0] regs[0:31];
  reg [31:0] hi, lo;
  integer r;
  initial begin
    for (r = 0; r < 32; r = r + 1) regs[r] = 32'h0;
    hi = 0;
    lo = 0;
  end

  // ---- pipeline registers ------------------------------------------------------------------
  reg [31:0] pc;  // the next fetch

  reg id_valid;
  reg [31:0] id_pc, id_ir;

  reg ex_valid, ex_use_imm, ex_var_shift, ex_wen, ex_load, ex_store, ex_unsigned, ex_trap_ovf;
  reg ex_exc;  // decode found an exception: reserved instruction, syscall, break, fetch address
  reg [4:0] ex_op, ex_rs, ex_rt, ex_dst;
  reg [1:0] ex_size;
  reg [31:0] ex_pc, ex_a, ex_b, ex_imm;

  reg mem_valid, mem_wen, mem_load, mem_store, mem_unsigned;
  reg [4:0] mem_dst;
  reg [1:0] mem_size;
  reg [3:0] mem_be;
  reg [31:0] mem_pc, mem_result, mem_sdata;

  reg wb_valid, wb_wen, wb_store;
  reg [4:0] wb_dst;
  reg [31:0] wb_pc, wb_value, wb_addr, wb_sdata;

  // ---- stalls ------------------------------------------------------------------------------
  wire mem_busy = mem_valid && (mem_load || mem_store) && !d_ack;  // waits for the data port
  wire ex_go = !mem_busy;  // execute hands its instruction to memory this cycle
  wire ex_trap;
  wire id_hazard;
  // Fetch and decode move together: a branch in decode leaves only as its delay slot arrives,
  // which is when the target becomes the next fetch.
  wire front_go = ex_go && !ex_trap && !id_hazard && i_ack;

  assign i_req = !rst;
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

  reg [4:0] d_op, d_dst;
  reg [1:0] d_size;
  reg [31:0] d_imm, d_target;
  reg d_use_imm, d_var_shift, d_wen, d_load, d_store, d_unsigned, d_trap_ovf, d_exc;
  reg d_uses_rs, d_uses_rt, d_in_decode, d_taken;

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
    d_uses_rs = 0;
    d_uses_rt = 0;
    d_in_decode = 0;  // a branch or jump register: its operands are needed now
    d_taken = 0;
    case (op)
      SPECIAL: begin
        d_dst = rd;
        d_wen = 1;
        d_uses_rs = 1;
        d_uses_rt = 1;
        case (fn)
          F_SLL, F_SRL, F_SRA: begin
            d_op = fn == F_SLL ? SLL_OP : fn == F_SRL ? SRL_OP : SRA_OP;
            d_imm = {27'd0, id_ir[10:6]};
            d_uses_rs = 0;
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
            d_taken = 1;
            d_target = rs_value;
          end
          F_SYSCALL, F_BREAK: begin
            d_wen = 0;
            d_exc = 1;
          end
          F_MFHI, F_MFLO: begin
            d_op = fn == F_MFHI ? MFHI_OP : MFLO_OP;
            d_uses_rs = 0;
            d_uses_rt = 0;
          end
          F_MTHI, F_MTLO: begin
            d_op = fn == F_MTHI ? MTHI_OP : MTLO_OP;
            d_wen = 0;
            d_uses_rt = 0;
          end
          F_MULT, F_MULTU, F_DIV, F_DIVU: begin
            d_op = fn == F_MULT ? MULT_OP : fn == F_MULTU ? MULTU_OP : fn == F_DIV ? DIV_OP : DIVU_OP;
            d_wen = 0;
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
        d_taken = (rs_value == rt_value) == (op == BEQ);
      end
      BLEZ, BGTZ: begin
        d_uses_rs = 1;
        d_in_decode = 1;
        d_taken = (rs_value[31] || rs_value == 32'h0) == (op == BLEZ);
      end
      ADDI, ADDIU, SLTI, SLTIU, ANDI, ORI, XORI, LUI: begin
        d_dst = rt;
        d_wen = 1;
        d_uses_rs = op != LUI;
        d_use_imm = 1;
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
      LB, LH, LW, LBU, LHU: begin
        d_dst = rt;
        d_wen = 1;
        d_load = 1;
        d_uses_rs = 1;
        d_use_imm = 1;
        d_size = op == LW ? WORD : (op == LH || op == LHU) ? HALF : BYTE;
        d_unsigned = op == LBU || op == LHU;
      end
      SB, SH, SW: begin
        d_store = 1;
        d_uses_rs = 1;
        d_uses_rt = 1;
        d_use_imm = 1;
        d_size = op == SW ? WORD : op == SH ? HALF : BYTE;
      end
      default: d_exc = 1;
    endcase
    // A fetch from an address that is not a whole word is an address error.
    if (id_pc[1:0] != 2'b00) d_exc = 1;
    if (d_exc) begin
      d_wen = 0;
      d_load = 0;
      d_store = 0;
      d_in_decode = 0;
      d_taken = 0;
    end
    if (d_dst == 5'd0) d_wen = 0;
  end

  // Decode waits while a value it needs is not there yet: a load in execute (any instruction),
  // or for a branch also any result still in execute and a load in memory.
  wire need_rs = id_valid && d_uses_rs && rs != 5'd0;
  wire need_rt = id_valid && d_uses_rt && rt != 5'd0;
  wire ex_has = ex_valid && ex_wen;
  wire from_ex = ex_has && ((need_rs && rs == ex_dst) || (need_rt && rt == ex_dst));
  wire from_mem_load = mem_valid && mem_load && mem_wen &&
      ((need_rs && rs == mem_dst) || (need_rt && rt == mem_dst));
  assign id_hazard = (from_ex && ex_load) || (d_in_decode && (from_ex || from_mem_load));

  // ---- execute -----------------------------------------------------------------------------
  // Operands forwarded from the instructions now in memory and write-back.
  wire [31:0] a = newest(ex_rs, ex_a, mem_has, mem_dst, mem_result, wb_has, wb_dst, wb_value);
  wire [31:0] rt_now = newest(ex_rt, ex_b, mem_has, mem_dst, mem_result, wb_has, wb_dst, wb_value);
  wire [31:0] b = ex_use_imm ? ex_imm : rt_now;
  wire [4:0] shamt = ex_var_shift ? a[4:0] : ex_imm[4:0];

  wire [32:0] sum = {a[31], a} + {b[31], b};  // one bit more, for overflow
  wire [32:0] difference = {a[31], a} - {b[31], b};
  wire [63:0] product = ex_op == MULT_OP ? {{32{a[31]}}, a} * {{32{b[31]}}, b} : {32'h0, a} * {32'h0, b};

  // Division by zero is unpredictable in MIPS-I: this core leaves hi = a, lo = all ones.
  wire signed_div = ex_op == DIV_OP;
  wire [31:0] a_mag = signed_div && a[31] ? -a : a;
  wire [31:0] b_mag = signed_div && b[31] ? -b : b;
  wire [31:0] divisor = b == 32'h0 ? 32'd1 : b_mag;
  wire [31:0] quotient_mag = a_mag / divisor;
  wire [31:0] remainder_mag = a_mag % divisor;
  wire [31:0] quotient = b == 32'h0 ? 32'hFFFFFFFF :
      signed_div && (a[31] ^ b[31]) ? -quotient_mag : quotient_mag;
  wire [31:0] remainder = b == 32'h0 ? a : signed_div && a[31] ? -remainder_mag : remainder_mag;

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
      default: result = b;  // lui, links
    endcase
  end

  wire overflow = ex_trap_ovf &&
      (ex_op == SUB_OP ? difference[32] != difference[31] : sum[32] != sum[31]);
  wire [31:0] address = sum[31:0];
  wire misaligned = (ex_load || ex_store) &&
      (ex_size == WORD ? address[1:0] != 2'b00 : ex_size == HALF ? address[0] : 1'b0);
  assign ex_trap = ex_valid && (ex_exc || overflow || misaligned);

  // The bytes a load or store touches, and store data on its byte lanes.
  reg [3:0] lanes;
  reg [31:0] lane_data;
  always @(*) begin
    case (ex_size)
      BYTE: begin
        lanes = 4'b0001 << address[1:0];
        lane_data = {4{rt_now[7:0]}};
      end
      HALF: begin
        lanes = address[1] ? 4'b1100 : 4'b0011;
        lane_data = {2{rt_now[15:0]}};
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

  wire [31:0] byte_down = d_rdata >> {mem_result[1:0], 3'b000};
  wire [7:0] load_byte = byte_down[7:0];
  wire [15:0] load_half = mem_result[1] ? d_rdata[31:16] : d_rdata[15:0];
  wire [31:0] loaded = mem_size == WORD ? d_rdata :
      mem_size == HALF ? {{16{load_half[15] && !mem_unsigned}}, load_half} :
      {{24{load_byte[7] && !mem_unsigned}}, load_byte};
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

  always @(posedge clk) begin
    if (rst) begin
      pc <= RESET_PC;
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
        if (ex_valid && !ex_trap) begin
          case (ex_op)
            MTHI_OP: hi <= a;
            MTLO_OP: lo <= a;
            MULT_OP, MULTU_OP: {hi, lo} <= product;
            DIV_OP, DIVU_OP: {hi, lo} <= {remainder, quotient};
            default: ;
          endcase
        end

        ex_valid <= front_go && id_valid;
        ex_pc <= id_pc;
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
      end else begin
        // Held in execute: keep what is forwarded now, the write-back stage moves on.
        ex_a <= a;
        ex_b <= rt_now;
      end

      if (ex_go && ex_trap) begin
        id_valid <= 0;
        pc <= VECTOR;
      end else if (front_go) begin
        id_valid <= 1;
        id_pc <= pc;
        id_ir <= i_rdata;
        pc <= id_valid && d_taken ? d_target : pc + 32'd4;
      end
    end
  end
endmodule
