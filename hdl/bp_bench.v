// The bench: a clock, a reset, the board, the core in its slot and the trace tap. The slot holds
// `BP_CORE (default bp_example): any module with the ports of example/bp_example.v.
// Plusargs: +image=FILE +switch=HEX +cycles=N +wait=N (bp_board.v), +trace=FILE and, built with
// BP_COSIM, +cosim=FILE (bp_trace_tap.v); +dump=FILE writes the bench's waves (VCD under Icarus
// Verilog, FST under Verilator, built with --trace-fst) from the start, from cycle N
// (+dump-from=N) or from the first retirement of the instruction at ADDR (+dump-at-pc=HEX).
`timescale 1ns / 1ps
`ifndef BP_CORE
`define BP_CORE bp_example
`endif

module bp_bench #(
    parameter [31:0] BOARD_BASE = 32'hFFFFF000,
    parameter PHYSICAL = 0,  // the core's bus carries physical addresses (bp_board.v)
    parameter [31:0] BOARD_PHYSICAL = {3'b000, BOARD_BASE[28:0]}
) (
    output [1:0] status  // what Verilator's sim_main.cpp returns; see bp_board.v
);
  reg clk = 1'b0;
  always #5 clk = ~clk;
  reg rst = 1'b1;
  initial begin
    repeat (4) @(posedge clk);
    @(negedge clk) rst = 1'b0;
  end

  wire req, we, ack, done;
  wire [3:0] be;
  wire [31:0] addr, wdata, rdata;
  wire retire, retire_we, retire_late, retire_store, late_we;
  wire [4:0] retire_rd, late_rd;
  wire [31:0] retire_pc, retire_value, retire_addr, retire_data, late_pc, late_value;
  wire [3:0] retire_be;
  wire retire_hi_we, retire_lo_we, retire_hilo_late, retire_cp0_we, late_hilo_we;
  wire [4:0] retire_cp0_reg;
  wire [31:0] retire_hi, retire_lo, retire_cp0_value, late_hilo_pc, late_hi, late_lo;

  bp_board #(
      .BOARD_BASE(BOARD_BASE),
      .PHYSICAL(PHYSICAL),
      .BOARD_PHYSICAL(BOARD_PHYSICAL)
  ) board (
      .clk(clk),
      .rst(rst),
      .req(req),
      .we(we),
      .be(be),
      .addr(addr),
      .wdata(wdata),
      .ack(ack),
      .rdata(rdata),
      .done(done),
      .status(status)
  );

  `BP_CORE core (
      .clk(clk),
      .rst(rst),
      .req(req),
      .we(we),
      .be(be),
      .addr(addr),
      .wdata(wdata),
      .ack(ack),
      .rdata(rdata),
      .retire(retire),
      .retire_pc(retire_pc),
      .retire_we(retire_we),
      .retire_late(retire_late),
      .retire_rd(retire_rd),
      .retire_value(retire_value),
      .retire_store(retire_store),
      .retire_addr(retire_addr),
      .retire_data(retire_data),
      .retire_be(retire_be),
      .retire_hi_we(retire_hi_we),
      .retire_hi(retire_hi),
      .retire_lo_we(retire_lo_we),
      .retire_lo(retire_lo),
      .retire_hilo_late(retire_hilo_late),
      .retire_cp0_we(retire_cp0_we),
      .retire_cp0_reg(retire_cp0_reg),
      .retire_cp0_value(retire_cp0_value),
      .late_we(late_we),
      .late_pc(late_pc),
      .late_rd(late_rd),
      .late_value(late_value),
      .late_hilo_we(late_hilo_we),
      .late_hilo_pc(late_hilo_pc),
      .late_hi(late_hi),
      .late_lo(late_lo)
  );

  bp_trace_tap tap (
      .clk(clk),
      .rst(rst),
      .flush(done),
      .retire(retire),
      .retire_pc(retire_pc),
      .retire_we(retire_we),
      .retire_late(retire_late),
      .retire_rd(retire_rd),
      .retire_value(retire_value),
      .retire_store(retire_store),
      .retire_addr(retire_addr),
      .retire_data(retire_data),
      .retire_be(retire_be),
      .retire_hi_we(retire_hi_we),
      .retire_hi(retire_hi),
      .retire_lo_we(retire_lo_we),
      .retire_lo(retire_lo),
      .retire_hilo_late(retire_hilo_late),
      .retire_cp0_we(retire_cp0_we),
      .retire_cp0_reg(retire_cp0_reg),
      .retire_cp0_value(retire_cp0_value),
      .late_we(late_we),
      .late_pc(late_pc),
      .late_rd(late_rd),
      .late_value(late_value),
      .late_hilo_we(late_hilo_we),
      .late_hilo_pc(late_hilo_pc),
      .late_hi(late_hi),
      .late_lo(late_lo)
  );

  // Waves: the dump starts at the cycle or the retirement asked for.
`ifdef VERILATOR
  string dump_file;  // $dumpfile here takes a string
`else
  reg [8*256-1:0] dump_file;
`endif
  reg [31:0] dump_from, dump_pc, cycle = 0;
  reg dump_wanted = 0, dump_at_pc = 0, dumping = 0;
  initial begin
    // The file is named here and opened at the first $dumpvars.
    if ($value$plusargs("dump=%s", dump_file)) begin
      dump_wanted = 1;
      $dumpfile(dump_file);
    end
    if (!$value$plusargs("dump-from=%d", dump_from)) dump_from = 0;
    if ($value$plusargs("dump-at-pc=%h", dump_pc)) dump_at_pc = 1;
  end
  always @(posedge clk) begin
    cycle <= cycle + 1;
    if (dump_wanted && !dumping && cycle >= dump_from &&
        (!dump_at_pc || (retire && retire_pc == dump_pc))) begin
      dumping = 1;
      $dumpvars(0, bp_bench);
      $display("waves: %0s from cycle %0d", dump_file, cycle);
    end
  end
endmodule
