// The example core in the bench's core slot: its instruction and data ports joined onto the
// board's one port. A core of your own goes into the slot through a module of the same ports.
// Built with BP_LOAD_DELAY=1 (sim.sh -D BP_LOAD_DELAY=1) the core has the R3000's load delay slot.
`timescale 1ns / 1ps
`ifndef BP_LOAD_DELAY
`define BP_LOAD_DELAY 0
`endif

module bp_example (
    input clk,
    input rst,
    // the board port (bp_board.v)
    output req,
    output we,
    output [3:0] be,
    output [31:0] addr,
    output [31:0] wdata,
    input ack,
    input [31:0] rdata,
    // retire signals and late write-back port (bp_trace_tap.v)
    output retire,
    output [31:0] retire_pc,
    output retire_we,
    output retire_late,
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
    output retire_hilo_late,
    output retire_cp0_we,
    output [4:0] retire_cp0_reg,
    output [31:0] retire_cp0_value,
    output late_we,
    output [31:0] late_pc,
    output [4:0] late_rd,
    output [31:0] late_value,
    output late_hilo_we,
    output [31:0] late_hilo_pc,
    output [31:0] late_hi,
    output [31:0] late_lo
);
  wire i_req, i_ack, d_req, d_we, d_ack;
  wire [3:0] d_be;
  wire [31:0] i_addr, i_rdata, d_addr, d_wdata, d_rdata;

  bp_example_core #(
      .LOAD_DELAY(`BP_LOAD_DELAY)
  ) core (
      .clk(clk),
      .rst(rst),
      .i_req(i_req),
      .i_addr(i_addr),
      .i_ack(i_ack),
      .i_rdata(i_rdata),
      .d_req(d_req),
      .d_we(d_we),
      .d_be(d_be),
      .d_addr(d_addr),
      .d_wdata(d_wdata),
      .d_ack(d_ack),
      .d_rdata(d_rdata),
      .retire(retire),
      .retire_pc(retire_pc),
      .retire_we(retire_we),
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
      .retire_cp0_we(retire_cp0_we),
      .retire_cp0_reg(retire_cp0_reg),
      .retire_cp0_value(retire_cp0_value)
  );

  bp_bus_join bus (
      .i_req(i_req),
      .i_addr(i_addr),
      .i_ack(i_ack),
      .i_rdata(i_rdata),
      .d_req(d_req),
      .d_we(d_we),
      .d_be(d_be),
      .d_addr(d_addr),
      .d_wdata(d_wdata),
      .d_ack(d_ack),
      .d_rdata(d_rdata),
      .req(req),
      .we(we),
      .be(be),
      .addr(addr),
      .wdata(wdata),
      .ack(ack),
      .rdata(rdata)
  );

  // Loads, multiplies and divides write back in their own stage: nothing retires late.
  assign retire_late = 1'b0;
  assign retire_hilo_late = 1'b0;
  assign late_we = 1'b0;
  assign late_pc = 32'h0;
  assign late_rd = 5'd0;
  assign late_value = 32'h0;
  assign late_hilo_we = 1'b0;
  assign late_hilo_pc = 32'h0;
  assign late_hi = 32'h0;
  assign late_lo = 32'h0;
endmodule
