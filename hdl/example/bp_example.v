// The example core in the bench's core slot: its instruction and data ports joined onto the
// board's one port. A core of your own goes into the slot through a module of the same ports.
`timescale 1ns / 1ps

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
    output late_we,
    output [31:0] late_pc,
    output [4:0] late_rd,
    output [31:0] late_value
);
  wire i_req, i_ack, d_req, d_we, d_ack;
  wire [3:0] d_be;
  wire [31:0] i_addr, i_rdata, d_addr, d_wdata, d_rdata;

  bp_example_core core (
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
      .retire_data(retire_data)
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

  // Loads write back in their own stage: nothing retires late.
  assign retire_late = 1'b0;
  assign late_we = 1'b0;
  assign late_pc = 32'h0;
  assign late_rd = 5'd0;
  assign late_value = 32'h0;
endmodule
