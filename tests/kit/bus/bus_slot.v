// The example core behind a bus adapter, for the adapters' tests: its board port through an
// Avalon-MM host (BUS_BURST 1 bursts, 0 pipelined reads) and bp_avalon.v, or with BUS_WISHBONE
// through a Wishbone host and bp_wishbone.v (hosts.v), onto the board port of the slot.
`timescale 1ns / 1ps

module bus_slot (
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

  wire c_req, c_we, c_ack;
  wire [3:0] c_be;
  wire [31:0] c_addr, c_wdata, c_rdata;
  bp_example core (
      .clk(clk),
      .rst(rst),
      .req(c_req),
      .we(c_we),
      .be(c_be),
      .addr(c_addr),
      .wdata(c_wdata),
      .ack(c_ack),
      .rdata(c_rdata),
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

`ifdef BUS_WISHBONE
  wire wb_cyc, wb_stb, wb_we, wb_stall, wb_ack, wb_err;
  wire [3:0] wb_sel;
  wire [31:0] wb_adr, wb_dat_w, wb_dat_r;
  wishbone_host host (
      .clk(clk),
      .rst(rst),
      .c_req(c_req),
      .c_we(c_we),
      .c_be(c_be),
      .c_addr(c_addr),
      .c_wdata(c_wdata),
      .c_ack(c_ack),
      .c_rdata(c_rdata),
      .wb_cyc(wb_cyc),
      .wb_stb(wb_stb),
      .wb_we(wb_we),
      .wb_sel(wb_sel),
      .wb_adr(wb_adr),
      .wb_dat_w(wb_dat_w),
      .wb_stall(wb_stall),
      .wb_ack(wb_ack),
      .wb_dat_r(wb_dat_r)
  );
  bp_wishbone adapter (
      .clk(clk),
      .rst(rst),
      .wb_cyc(wb_cyc),
      .wb_stb(wb_stb),
      .wb_we(wb_we),
      .wb_sel(wb_sel),
      .wb_adr(wb_adr),
      .wb_dat_w(wb_dat_w),
      .wb_stall(wb_stall),
      .wb_ack(wb_ack),
      .wb_dat_r(wb_dat_r),
      .wb_err(wb_err),
      .req(req),
      .we(we),
      .be(be),
      .addr(addr),
      .wdata(wdata),
      .ack(ack),
      .rdata(rdata)
  );
`else
`ifndef BUS_BURST
`define BUS_BURST 1
`endif
  wire av_read, av_write, av_waitrequest, av_readdatavalid;
  wire [3:0] av_byteenable, av_burstcount;
  wire [31:0] av_address, av_writedata, av_readdata;
  avalon_host #(
      .BURST(`BUS_BURST)
  ) host (
      .clk(clk),
      .rst(rst),
      .c_req(c_req),
      .c_we(c_we),
      .c_be(c_be),
      .c_addr(c_addr),
      .c_wdata(c_wdata),
      .c_ack(c_ack),
      .c_rdata(c_rdata),
      .av_address(av_address),
      .av_read(av_read),
      .av_write(av_write),
      .av_byteenable(av_byteenable),
      .av_writedata(av_writedata),
      .av_burstcount(av_burstcount),
      .av_waitrequest(av_waitrequest),
      .av_readdata(av_readdata),
      .av_readdatavalid(av_readdatavalid)
  );
  bp_avalon adapter (
      .clk(clk),
      .rst(rst),
      .av_address(av_address),
      .av_read(av_read),
      .av_write(av_write),
      .av_byteenable(av_byteenable),
      .av_writedata(av_writedata),
      .av_burstcount(av_burstcount),
      .av_waitrequest(av_waitrequest),
      .av_readdata(av_readdata),
      .av_readdatavalid(av_readdatavalid),
      .req(req),
      .we(we),
      .be(be),
      .addr(addr),
      .wdata(wdata),
      .ack(ack),
      .rdata(rdata)
  );
`endif
endmodule
