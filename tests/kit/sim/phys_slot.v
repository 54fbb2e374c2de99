// A slot whose core puts physical addresses on the bus, as one with an MMU would: the example
// core's kseg0 and kseg1 addresses with their top three bits cleared, the board page moved to
// `PHYS_PAGE (from the included file, whose folder comes with -I). Built only with FROM_FLAG
// defined (given through --flag), so that the flag is seen to arrive.
`include "phys_map.vh"
`ifndef FROM_FLAG
`error_the_flag_did_not_arrive
`endif
`timescale 1ns / 1ps

module phys_slot (
    input clk,
    input rst,
    output req,
    output we,
    output [3:0] be,
    output [31:0] addr,
    output [31:0] wdata,
    input ack,
    input [31:0] rdata,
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
  wire [31:0] vaddr;
  assign addr = vaddr[31:12] == `VIRT_PAGE ? {`PHYS_PAGE, vaddr[11:0]} : {3'b000, vaddr[28:0]};

  bp_example core (
      .clk(clk),
      .rst(rst),
      .req(req),
      .we(we),
      .be(be),
      .addr(vaddr),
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
endmodule
