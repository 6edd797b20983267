import { mountPage } from "../common/mountPage";
import { SessionPage } from "./SessionPage";

mountPage(<SessionPage />);
