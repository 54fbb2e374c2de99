// The bench: a clock, a reset, the board, the core in its slot and the trace tap. The slot holds
// `BP_CORE (default bp_example): any module with the ports of example/bp_example.v.
// Plusargs: +image=FILE +switch=HEX +cycles=N +wait=N (bp_board.v), +trace=FILE and, built with
// BP_COSIM, +cosim=FILE (bp_trace_tap.v).
`timescale 1ns / 1ps
`ifndef BP_CORE
`define BP_CORE bp_example
`endif

module bp_bench #(
    parameter [31:0] BOARD_BASE = 32'hFFFFF000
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

  bp_board #(
      .BOARD_BASE(BOARD_BASE)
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
      .late_we(late_we),
      .late_pc(late_pc),
      .late_rd(late_rd),
      .late_value(late_value)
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
      .late_we(late_we),
      .late_pc(late_pc),
      .late_rd(late_rd),
      .late_value(late_value)
  );
endmodule
