// Wishbone B4 pipelined adapter: a core's Wishbone master port onto the board port. The master
// may put a new request on the bus each cycle that wb_stall is low; up to DEPTH wait, each is
// made on the board in order and acknowledged (wb_ack, with wb_dat_r for a read) the cycle after
// the board's ack. Dropping wb_cyc ends the cycle: what has not been acknowledged is not made.
// wb_adr is a byte address (bits 1..0 unused; wb_sel gives the bytes); wb_err stays low, since
// the board ends the run at a bus error.
`timescale 1ns / 1ps

module bp_wishbone #(
    parameter DEPTH = 4
) (
    input clk,
    input rst,
    // Wishbone slave: the core's master port
    input wb_cyc,
    input wb_stb,
    input wb_we,
    input [3:0] wb_sel,
    input [31:0] wb_adr,
    input [31:0] wb_dat_w,  // master to slave
    output wb_stall,
    output reg wb_ack,
    output reg [31:0] wb_dat_r,  // slave to master
    output wb_err,
    // the board port (bp_board.v)
    output req,
    output we,
    output [3:0] be,
    output [31:0] addr,
    output [31:0] wdata,
    input ack,
    input [31:0] rdata
);
  reg q_we[0:DEPTH-1];
  reg [3:0] q_sel[0:DEPTH-1];
  reg [31:0] q_adr[0:DEPTH-1];
  reg [31:0] q_dat[0:DEPTH-1];
  integer head, count;

  wire [31:0] tail = (head + count) % DEPTH;
  assign wb_stall = count == DEPTH;
  assign wb_err = 1'b0;
  wire take = wb_cyc && wb_stb && !wb_stall;
  wire busy = wb_cyc && count != 0;
  wire done = busy && ack;

  assign req = busy;
  assign we = q_we[head];
  assign be = q_sel[head];
  assign addr = q_adr[head];
  assign wdata = q_dat[head];

  always @(posedge clk) begin
    if (rst || !wb_cyc) begin
      head <= 0;
      count <= 0;
      wb_ack <= 0;
    end else begin
      wb_ack <= done;
      if (done) begin
        wb_dat_r <= rdata;
        head <= (head + 1) % DEPTH;
      end
      if (take) begin
        q_we[tail] <= wb_we;
        q_sel[tail] <= wb_sel;
        q_adr[tail] <= wb_adr;
        q_dat[tail] <= wb_dat_w;
      end
      count <= count + (take ? 1 : 0) - (done ? 1 : 0);
    end
  end
endmodule
